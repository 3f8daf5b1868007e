#include "pbxclient/login/login_code.h"

#include <optional>

#include <quorin/login_helpers.h>
#include <quorin/utils.h>

#include "runtime/cipher.h"
#include "runtime/clock.h"
#include "runtime/codecs.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "session/session.h"

namespace quorin {
namespace {

constexpr size_t kMaxPayloadLength = 1023;
constexpr int kExpired = 408;

std::optional<std::string> payload_of(std::string_view url) {
  if (const auto package = after(url, "package=")) {
    const std::string code = url_decode(package->substr(0, kMaxPayloadLength));
    return decode_qrcode(until_nul(code));
  }
  if (contains(url, "qcodeid=")) return std::string(url.substr(0, kMaxPayloadLength));
  return std::nullopt;
}

std::string_view value_of(std::string_view payload, std::string_view key) {
  return query_value(payload, key).value_or("");
}

LoginInfo read_login_info(std::string_view payload) {
  LoginInfo info{};
  set_text(info.password, value_of(payload, "qcodeid="));
  set_text(info.username, value_of(payload, "username="));
  // Without the '&' these two would also be found in "extip=" and "extport=".
  set_text(info.localip, value_of(payload, "&ip="));
  info.localport = to_int(value_of(payload, "&port="));
  set_text(info.publicip, value_of(payload, "extip="));
  info.publicport = to_int(value_of(payload, "extport="));
  set_text(info.pbxidentify, value_of(payload, "pbxidentify="));
  return info;
}

bool is_usable(const LoginInfo& info) {
  const bool has_address = (info.localip[0] != '\0' && info.localport > 0) ||
                           (info.publicip[0] != '\0' && info.publicport > 0) ||
                           info.pbxidentify[0] != '\0';
  return has_address && info.username[0] != '\0' && info.password[0] != '\0';
}

}  // namespace

std::string decode_qrcode(std::string_view text) {
  if (text.starts_with("qcodeid=")) return std::string(text);
  return decode_base64_aes(text, settings::kQrcodeKey).value_or("");
}

int parse_login_url(std::string_view url, LoginInfo& info, int localtimezone, int64_t now) {
  const std::optional<std::string> payload = payload_of(url);
  if (!payload) return -1;
  info = read_login_info(*payload);
  const std::string curtime(value_of(*payload, "curtime="));
  if (curtime.empty() || !is_usable(info)) return -1;

  // The code's time is in UTC but is read as a local one; adding the zone's offset undoes that.
  const int64_t valid_until = utils_datetime_str_2_long(curtime.c_str()) + localtimezone * 3600;
  return valid_until < now ? kExpired : 0;
}

}  // namespace quorin

using namespace quorin;

int pbxapp_decode_base64_aes(const char* text, char* out, int outsize, const char* key) try {
  if (view(text).empty() || out == nullptr || key == nullptr) return -1;
  copy_text(out, outsize, decode_base64_aes(text, view(key, kAesBlockSize)).value_or(""));
  return 0;
} catch (...) {
  return -1;
}

int pbxapp_decode_qrcode(const char* text, char* out, int outsize) try {
  copy_text(out, outsize, decode_qrcode(view(text)));
  return 0;
} catch (...) {
  return -1;
}

int pbxapp_encrypt_key(const char* text, char* out, int outsize) try {
  if (text == nullptr || out == nullptr) return -1;
  const auto cipher = aes_ecb(Direction::kEncrypt, text, settings::kWrapKey);
  const std::string wrapped = to_base64(cipher.value_or(""));
  // A host stores the result in place of its key, so a part of it would lose the key.
  const bool whole = (cipher || *text == '\0') && std::ssize(wrapped) < outsize;
  copy_text(out, outsize, whole ? wrapped : "");
  return whole ? 0 : -1;
} catch (...) {
  return -1;
}

int pbxapp_decrypt_key(const char* text, char* out, int outsize) {
  return pbxapp_decode_base64_aes(text, out, outsize, settings::kWrapKey);
}

int pbxapp_parse_url(const char* url, LoginInfo* info) try {
  if (url == nullptr || info == nullptr) return -1;
  const int zone = session().with([](const AppSession& s) { return s.localtimezone; });
  return parse_login_url(url, *info, zone, now_seconds());
} catch (...) {
  return -1;
}
