// Texts whose ciphertext holds what only chance would put there.
#pragma once

#include <functional>
#include <string>

#include "runtime/cipher.h"

namespace quorin::test {

inline constexpr std::string_view kKey = "0123456789abcdef";

inline std::string encrypted(std::string_view text, std::string_view key = kKey) {
  return aes_ecb(Direction::kEncrypt, text, key).value_or("");
}

// The first of text(0), text(1)... whose ciphertext ends in CR LF. The number must show in the last
// block.
inline std::string ending_in_crlf(const std::function<std::string(int)>& text,
                                  std::string_view key = kKey) {
  for (int number = 0; number < 5'000'000; ++number) {
    std::string candidate = text(number);
    const size_t last_block = (candidate.size() - 1) / kAesBlockSize * kAesBlockSize;
    if (encrypted(candidate.substr(last_block), key).ends_with("\r\n")) return candidate;
  }
  return "";
}

// Sixteen bytes, none of them zero, whose ciphertext has `bytes` at that offset.
inline std::string block_encrypting_to(std::string_view bytes, size_t offset) {
  for (char filler = 'a';; ++filler) {
    std::string block(kAesBlockSize, filler);
    block.replace(offset, bytes.size(), bytes);
    std::string plain = aes_ecb(Direction::kDecrypt, block, kKey).value_or("");
    if (plain.find('\0') == std::string::npos) return plain;
  }
}

}  // namespace quorin::test
