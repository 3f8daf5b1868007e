// How the bytes of an XML text become the characters of a member. A member has one byte for each
// character, so only the low 8 bits of a code point are kept.
#pragma once

#include <string_view>

namespace quorin {

// Each takes one character off the front of `text`, which must not be empty.

// UTF-8, read leniently: a high byte before an ASCII one is a Latin-1 character.
char take_utf8(std::string_view& text);

// The same, or a reference such as "&amp;" or "&#xE9;".
char take_character(std::string_view& text);

// Whether the byte is a character as it stands, neither markup nor the start of something longer.
inline bool is_plain(char byte) {
  return static_cast<unsigned char>(byte) < 0x80 && byte != '&' && byte != '<';
}

inline bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace quorin
