// The relay's JSON. Its replies are searched, not parsed: nesting, escapes and blanks around a
// colon mean nothing here, and the first occurrence of a key anywhere counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorin {

// The key's first quoted value, else its first bare one. Nothing when the key is missing, or when
// the value would not fit into `size` bytes with a terminator.
std::optional<std::string_view> json_get_value_string(std::string_view text, std::string_view name,
                                                      size_t size);

// Quoted or bare. 0 for a missing key, and for a value of more than 15 characters.
int json_get_value_int(std::string_view text, std::string_view name);

// Whether some "code" has exactly this bare number.
bool json_has_code(std::string_view text, int code);

// For use between quotation marks. Only what JSON forbids there is changed.
std::string json_escape(std::string_view text);

}  // namespace quorin
