// Login URLs and QR codes, and the cipher texts that they travel as. All of it is pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <quorin/login.h>

namespace quorin {

// The parameters that a QR code holds, whether they are encrypted or not.
std::string decode_qrcode(std::string_view text);

// pbxapp_parse_url() at the moment `now`, in a zone `localtimezone` hours east of UTC.
int parse_login_url(std::string_view url, LoginInfo& info, int localtimezone, int64_t now);

}  // namespace quorin
