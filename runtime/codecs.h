// Base64 and percent-encoding as the PBX speaks them.
#pragma once

#include <string>
#include <string_view>

namespace quorin {

// Standard Base64 with every character raised by 2.
std::string to_base64(std::string_view bytes);

// Never fails: a character outside the alphabet counts as six zero bits.
std::string from_base64(std::string_view text);

// Stops before the first byte or escape that would make the result longer than `limit`.
std::string uri_encode(std::string_view text, bool reserved, size_t limit = std::string::npos);

std::string url_decode(std::string_view text);

}  // namespace quorin
