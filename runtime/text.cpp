/*
 * Copies, formats, searches and converts text. The trimming and searching functions and split()
 * return views into the caller's text, which must outlive them; replace_all(), to_hex() and the
 * formatting functions return strings of their own. Several are thin layers: format() over
 * vformat(), between() and query_value() over after(), and to_int() over to_int64().
 */
#include "runtime/text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

namespace quorin {

size_t copy_text(char* out, int size, std::string_view text) noexcept {
  if (out == nullptr || size <= 0) return 0;
  // One byte is kept for the terminator: a buffer of 8 takes 7 characters.
  const size_t length = std::min<size_t>(text.size(), size - 1);
  if (length > 0) std::memmove(out, text.data(), length);
  out[length] = '\0';
  return length;
}

std::string vformat(size_t limit, const char* pattern, va_list arguments) {
  char usual[512];
  va_list first_pass;
  // vsnprintf() uses up its argument list, so the measuring pass gets a copy and `arguments` stays
  // fresh for a second pass.
  va_copy(first_pass, arguments);
  const int needed = std::vsnprintf(usual, sizeof usual, pattern, first_pass);
  va_end(first_pass);
  if (needed < 0) return {};

  const size_t length = std::min<size_t>(needed, limit);
  // Up to 511 bytes came out whole in the first pass, since the terminator needs the last one. A
  // longer text is formatted again, cut at `limit`.
  if (length < sizeof usual) return {usual, length};
  std::string text(length, '\0');
  std::vsnprintf(text.data(), length + 1, pattern, arguments);
  return text;
}

std::string format(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  std::string text = vformat(INT_MAX, pattern, arguments);
  va_end(arguments);
  return text;
}

bool equals_ignore_case(std::string_view a, std::string_view b) noexcept {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  // With both ends given, texts of different lengths compare unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim_start(std::string_view text, std::string_view unwanted) noexcept {
  // When every character is unwanted, the search gives npos, and the minimum turns that into an
  // empty view at the end.
  return text.substr(std::min(text.find_first_not_of(unwanted), text.size()));
}

std::string_view trim_end(std::string_view text, std::string_view unwanted) noexcept {
  // When nothing is wanted, npos + 1 wraps to 0 and the result is empty.
  return text.substr(0, text.find_last_not_of(unwanted) + 1);
}

std::optional<std::string_view> after(std::string_view text, std::string_view mark) noexcept {
  const size_t at = text.find(mark);
  if (at == std::string_view::npos) return std::nullopt;
  return text.substr(at + mark.size());
}

std::optional<std::string_view> between(std::string_view text, std::string_view open,
                                        std::string_view close) noexcept {
  const auto rest = after(text, open);
  const size_t end = rest ? rest->find(close) : std::string_view::npos;
  if (end == std::string_view::npos) return std::nullopt;
  return rest->substr(0, end);
}

std::optional<std::string_view> query_value(std::string_view query, std::string_view key) noexcept {
  const auto rest = after(query, key);
  if (!rest) return std::nullopt;
  // Without a further '&' the count is npos, which takes all the rest.
  return rest->substr(0, rest->find('&'));
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    // Steps over the separator. After the last piece this lies beyond the text and ends the loop,
    // so "a,,b" gives "a" and "b".
    start = end + 1;
  }
  return pieces;
}

std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement) {
  std::string result;
  // An empty pattern would be found at 0 for ever. Otherwise the search goes on behind each match:
  // "aaa" with "aa" replaced by "b" gives "ba".
  while (!pattern.empty()) {
    const size_t at = text.find(pattern);
    if (at == std::string_view::npos) break;
    result.append(text.substr(0, at)).append(replacement);
    text.remove_prefix(at + pattern.size());
  }
  return result.append(text);
}

int64_t to_int64(std::string_view text) noexcept {
  text = trim_start(text, kSpaces);
  const bool negative = text.starts_with('-');
  // Just one sign is removed, and from_chars() takes none for an unsigned number, so "--5" gives
  // 0.
  if (negative || text.starts_with('+')) text.remove_prefix(1);

  uint64_t magnitude = 0;
  const std::errc error = std::from_chars(text.data(), text.data() + text.size(), magnitude).ec;
  // INT64_MIN has a magnitude one above INT64_MAX and so comes through here, with the right
  // result.
  if (error == std::errc::result_out_of_range || magnitude > INT64_MAX) {
    return negative ? INT64_MIN : INT64_MAX;
  }
  return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

int to_int(std::string_view text) noexcept {
  return static_cast<int>(std::clamp<int64_t>(to_int64(text), INT_MIN, INT_MAX));
}

std::string to_hex(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  // The high half comes first: 0xaf gives "af".
  for (const unsigned char byte : bytes) hex.append({kDigits[byte >> 4], kDigits[byte & 15]});
  return hex;
}

}  // namespace quorin
