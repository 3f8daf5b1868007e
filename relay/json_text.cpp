/*
 * Finds values in the relay's replies by plain text search, and escapes text for requests.
 */
#include "relay/json_text.h"

#include "runtime/text.h"

namespace quorin {

std::optional<std::string_view> json_get_value_string(std::string_view text, std::string_view name,
                                                      size_t size) {
  const std::string key = '"' + std::string(name) + "\":";
  const auto quoted = after(text, key + '"');
  const auto rest = quoted ? quoted : after(text, key);
  if (!rest) return std::nullopt;
  // A closing brace ends a quoted value too, and without any end mark the value runs to the end of
  // the text.
  const std::string_view value = rest->substr(0, rest->find_first_of(quoted ? "\"}" : ",}"));
  if (value.size() >= size) return std::nullopt;
  return value;
}

int json_get_value_int(std::string_view text, std::string_view name) {
  constexpr size_t kNumberSize = 16;
  return to_int(json_get_value_string(text, name, kNumberSize).value_or(""));
}

bool json_has_code(std::string_view text, int code) {
  const std::string pattern = format("\"code\":%d", code);
  for (auto rest = after(text, pattern); rest; rest = after(*rest, pattern)) {
    // A digit behind the match means a longer number: 2001 is not 200, so the search goes on.
    if (rest->empty() || rest->front() < '0' || rest->front() > '9') return true;
  }
  return false;
}

std::string json_escape(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and be
    // escaped as control characters.
    if (static_cast<unsigned char>(c) < ' ') {
      escaped += "\\u00" + to_hex({&c, 1});
      continue;
    }
    if (c == '"' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace quorin
