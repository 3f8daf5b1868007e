#include "schema/characters.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

namespace quorin {
namespace {

constexpr size_t kMaxReferenceLength = 7;  // between "&" and ";"
constexpr char kUnknownReference = 0x7F;

constexpr std::pair<std::string_view, char> kXmlNames[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};

constexpr int kFirstLatin1Name = 0xA0;
constexpr std::string_view kLatin1Names[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
static_assert(kFirstLatin1Name + std::size(kLatin1Names) == 0x100);

char numbered_character(std::string_view number) {
  const bool hexadecimal = number.starts_with('x') || number.starts_with('X');
  if (hexadecimal) number.remove_prefix(1);
  const char* end = number.data() + number.size();
  uint32_t code_point = 0;
  const auto parsed = std::from_chars(number.data(), end, code_point, hexadecimal ? 16 : 10);
  const bool whole = parsed.ec == std::errc() && parsed.ptr == end;
  return whole ? static_cast<char>(code_point) : kUnknownReference;
}

char named_character(std::string_view name) {
  for (const auto& [known, character] : kXmlNames) {
    if (name == known) return character;
  }
  const auto* found = std::find(std::begin(kLatin1Names), std::end(kLatin1Names), name);
  if (found == std::end(kLatin1Names)) return kUnknownReference;
  return static_cast<char>(kFirstLatin1Name + (found - kLatin1Names));
}

// Of a name that is too long, what is left over stays in `text` as ordinary characters.
char take_reference(std::string_view& text) {
  std::string_view name = text.substr(1, kMaxReferenceLength);
  name = name.substr(0, name.find(';'));
  text.remove_prefix(1 + name.size());
  if (text.starts_with(';')) text.remove_prefix(1);
  return name.starts_with('#') ? numbered_character(name.substr(1)) : named_character(name);
}

size_t sequence_length(unsigned char first) {
  if (first < 0xE0) return 2;
  if (first < 0xF0) return 3;
  if (first < 0xF8) return 4;
  return first < 0xFC ? 5 : 6;
}

bool is_high(char byte) {
  return static_cast<unsigned char>(byte) >= 0x80;
}

}  // namespace

char take_utf8(std::string_view& text) {
  const bool sequence = text.size() > 1 && is_high(text[0]) && is_high(text[1]);
  const size_t length = sequence ? std::min(sequence_length(text[0]), text.size()) : 1;
  // The low 8 bits of a code point are all in the last two bytes of its sequence.
  const int character =
      sequence ? (text[length - 2] & 0x03) << 6 | (text[length - 1] & 0x3F) : text[0];
  text.remove_prefix(length);
  return static_cast<char>(character);
}

char take_character(std::string_view& text) {
  return text.front() == '&' ? take_reference(text) : take_utf8(text);
}

}  // namespace quorin
