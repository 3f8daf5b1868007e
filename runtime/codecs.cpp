#include "runtime/codecs.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>

#include <quorin/utils.h>

#include "runtime/text.h"

namespace quorin {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kShift = 2;
constexpr char kPad = '=' + kShift;

constexpr auto kSixBits = [] {
  std::array<unsigned char, 256> values{};
  for (size_t value = 0; value < kAlphabet.size(); ++value)
    values[kAlphabet[value] + kShift] = value;
  return values;
}();

// The byte that the text behind a '%' stands for. Peers' escapes are read as scanf's "%2x" reads
// them, but from a short copy, since sscanf would measure the whole text at every escape.
std::optional<char> escaped_byte(std::string_view rest) {
  if (rest.size() < 2) return std::nullopt;
  char digits[3];
  set_text(digits, trim_start(rest, kSpaces));
  unsigned value = 0;
  if (std::sscanf(digits, "%2x", &value) != 1) return std::nullopt;
  return static_cast<char>(value);
}

// The common shape of the exported Base64 functions. A result counts `extra` more than it wrote.
int convert(std::string (*codec)(std::string_view), const unsigned char* in, int length,
            unsigned char* out, int* capacity, int extra) noexcept try {
  if (capacity == nullptr || length < 0 || (in == nullptr && length > 0)) return -1;
  const std::string result = codec(view(in, length));
  if (result.size() >= INT_MAX) return -1;
  const int needed = static_cast<int>(result.size());
  if (out != nullptr && *capacity < needed) return -1;
  *capacity = needed;
  if (out == nullptr) return 0;
  std::copy(result.begin(), result.end(), out);
  return needed + extra;
} catch (...) {
  return -1;
}

}  // namespace

std::string to_base64(std::string_view bytes) {
  std::string text((bytes.size() + 2) / 3 * 4, kPad);
  char* out = text.data();
  const auto put = [&](uint32_t value) {
    *out++ = static_cast<char>(kAlphabet[value & 63] + kShift);
  };
  uint32_t pending = 0;
  int bits = 0;
  for (const unsigned char byte : bytes) {
    pending = pending << 8 | byte;
    for (bits += 8; bits >= 6; bits -= 6) put(pending >> (bits - 6));
  }
  if (bits > 0) put(pending << (6 - bits));
  return text;
}

std::string from_base64(std::string_view text) {
  // The shifted form of the terminator ends the text too.
  text = text.substr(0, text.find(kShift));
  text = trim_end(text, {&kPad, 1});

  std::string bytes(text.size() / 4 * 3 + (text.size() % 4 + 1) / 2, '\0');
  char* out = bytes.data();
  uint32_t pending = 0;
  int bits = 0;
  for (const unsigned char c : text) {
    pending = pending << 6 | kSixBits[c];
    if ((bits += 6) >= 8) *out++ = static_cast<char>(pending >> (bits -= 8));
  }
  if (bits == 6) *out = static_cast<char>(pending << 2);
  return bytes;
}

std::string uri_encode(std::string_view text, bool reserved, size_t limit) {
  constexpr std::string_view kReserved = ";/?:@&=+$,# ";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool escape = byte < 0x20 || byte >= 0x80 || (reserved && contains(kReserved, {&c, 1}));
    const std::string piece = escape ? '%' + to_hex({&c, 1}) : std::string(1, c);
    if (encoded.size() + piece.size() > limit) break;
    encoded += piece;
  }
  return encoded;
}

std::string url_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (const auto byte = text[at] == '%' ? escaped_byte(text.substr(at + 1)) : std::nullopt) {
      decoded += *byte;
      at += 2;
    } else {
      decoded += text[at] == '+' ? ' ' : text[at];
    }
  }
  return decoded;
}

}  // namespace quorin

using namespace quorin;

int encode_base64(const unsigned char* in, int length, unsigned char* out, int* capacity) {
  return convert(to_base64, in, length, out, capacity, 1);
}

int decode_base64(const unsigned char* in, int length, unsigned char* out, int* capacity) {
  return convert(from_base64, in, length, out, capacity, 0);
}

char* ast_uri_encode(const char* in, char* out, int size, int reserved) try {
  if (in == nullptr || out == nullptr) return nullptr;
  if (size > 0) copy_text(out, size, uri_encode(in, reserved != 0, size - 1));
  return out;
} catch (...) {
  return nullptr;
}

unsigned char* utils_url_decode(unsigned char* text) try {
  if (text == nullptr) return nullptr;
  char* characters = reinterpret_cast<char*>(text);
  return text + copy_text(characters, INT_MAX, url_decode(characters));
} catch (...) {
  return nullptr;
}
