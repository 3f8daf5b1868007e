// The block ciphers of the wire and of the session files. A key is a text, cut or zero-filled to
// the cipher's key size. Nothing is returned for an empty input or when OpenSSL fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorin {

inline constexpr size_t kAesBlockSize = 16;
inline constexpr size_t kDesBlockSize = 8;

enum class Direction { kDecrypt, kEncrypt };

// These neither add a pad nor remove one: the input is filled up with zeros to whole blocks.
std::optional<std::string> aes_ecb(Direction direction, std::string_view bytes,
                                   std::string_view key);
std::optional<std::string> des3_ecb(Direction direction, std::string_view bytes,
                                    std::string_view key);

// The key is the initialisation vector as well, as the relay has it.
std::optional<std::string> aes_cbc(Direction direction, std::string_view bytes,
                                   std::string_view key);

// Undoes Base64 and then AES in ECB mode, and gives what C code would see of the plaintext: the
// bytes up to the first zero. A wrong key gives garbage. Nothing when AES fails, as for an empty
// text, or for one that is far too long.
std::optional<std::string> decode_base64_aes(std::string_view text, std::string_view key);

// PKCS#5: from 1 to `block_size` bytes, each holding their count.
std::string add_pad(std::string_view bytes, size_t block_size);

// Nothing unless the bytes end in such a pad.
std::optional<std::string_view> strip_pad(std::string_view bytes, size_t block_size) noexcept;

}  // namespace quorin
