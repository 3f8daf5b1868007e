// Text between C buffers, fixed-width fields and std::string_view.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

// A C text, where NULL counts as empty.
inline std::string_view view(const char* text) noexcept {
  return text != nullptr ? text : "";
}

// Raw bytes as a view, and back.
inline std::string_view view(const void* bytes, size_t size) noexcept {
  return {static_cast<const char*>(bytes), size};
}
inline const unsigned char* bytes_of(std::string_view text) noexcept {
  return reinterpret_cast<const unsigned char*>(text.data());
}
inline unsigned char* writable_bytes_of(std::string& text) noexcept {
  return reinterpret_cast<unsigned char*>(text.data());
}

// The text of a fixed-width field: at most N - 1 bytes, even where a host left out the terminator.
template <size_t N>
std::string_view text_of(const char (&field)[N]) noexcept {
  return {field, strnlen(field, N - 1)};
}

// What C code would see of `bytes`: those before the first zero.
inline std::string_view until_nul(std::string_view bytes) noexcept {
  return bytes.substr(0, bytes.find('\0'));
}

// Copies as much of `text` as fits, and terminates it. The two may overlap. Does nothing for a NULL
// buffer or one without room. Returns the number of characters copied.
size_t copy_text(char* out, int size, std::string_view text) noexcept;

// Fills a fixed-width field. The rest is zeroed, so that nothing of an older secret stays behind.
template <size_t N>
void set_text(char (&field)[N], std::string_view text) noexcept {
  const size_t length = copy_text(field, N, text);
  std::memset(field + length, 0, N - length);
}

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(size_t limit, const char* pattern, va_list arguments)
    __attribute__((format(printf, 2, 0)));

inline bool contains(std::string_view text, std::string_view part) noexcept {
  return text.find(part) != std::string_view::npos;
}

// For ASCII letters, whatever the host's locale.
bool equals_ignore_case(std::string_view a, std::string_view b) noexcept;

// What isspace() takes in the C locale.
inline constexpr std::string_view kSpaces = " \t\n\v\f\r";

// `text` without the characters of `unwanted` that stand at its start, or at its end.
std::string_view trim_start(std::string_view text, std::string_view unwanted) noexcept;
std::string_view trim_end(std::string_view text, std::string_view unwanted) noexcept;

// What follows the first `mark`.
std::optional<std::string_view> after(std::string_view text, std::string_view mark) noexcept;

// What stands between the first `open` and the first `close` behind it.
std::optional<std::string_view> between(std::string_view text, std::string_view open,
                                        std::string_view close) noexcept;

// What follows the first `key` of a query, such as "id=", up to the next '&'.
std::optional<std::string_view> query_value(std::string_view query, std::string_view key) noexcept;

// The pieces between separators, without the empty ones.
std::vector<std::string_view> split(std::string_view text, char separator);

// What was inserted is not searched again. An empty pattern changes nothing.
std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement);

// As atoi reads a number (white space, a sign, digits; else 0), but one too large gives the limit.
int64_t to_int64(std::string_view text) noexcept;
int to_int(std::string_view text) noexcept;

// Two lower-case digits for each byte.
std::string to_hex(std::string_view bytes);

}  // namespace quorin
