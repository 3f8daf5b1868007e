#include "runtime/cipher.h"

#include <openssl/evp.h>

#include <array>
#include <climits>

#include <quorin/cipher.h>

#include "runtime/codecs.h"
#include "runtime/ending.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace quorin {
namespace {

// Leaves room for a last block within the int that OpenSSL and the C API count in.
constexpr size_t kMaxInput = INT_MAX - 2 * kAesBlockSize;

// Far beyond the keys, passwords and login codes that travel this way.
constexpr size_t kMaxBase64Cipher = 4096;

// Every cipher of the library passes here, so that none starts once the exit has begun. Even the
// cipher's description is OpenSSL's, so it is asked for only under the use.
std::optional<std::string> run(const EVP_CIPHER* (*kind)(), Direction direction,
                               std::string_view bytes, std::string_view key_text) {
  if (bytes.empty() || bytes.size() > kMaxInput) return std::nullopt;
  const CryptoUse use;
  if (!use) return std::nullopt;
  const EVP_CIPHER* cipher = kind();
  const size_t block_size = EVP_CIPHER_get_block_size(cipher);
  std::string blocks((bytes.size() + block_size - 1) / block_size * block_size, '\0');
  bytes.copy(blocks.data(), bytes.size());

  std::array<unsigned char, EVP_MAX_KEY_LENGTH> key{};
  key_text.copy(reinterpret_cast<char*>(key.data()), key.size());

  const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context(EVP_CIPHER_CTX_new());
  const int size = static_cast<int>(blocks.size());
  int written = 0;
  const bool done =
      context &&
      EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), key.data(),
                        direction == Direction::kEncrypt) &&
      EVP_CIPHER_CTX_set_padding(context.get(), 0) &&
      EVP_CipherUpdate(context.get(), writable_bytes_of(blocks), &written, bytes_of(blocks), size);
  if (!done || written != size) return std::nullopt;
  return blocks;
}

// The result as a buffer of the caller's, with `length` in *outlen where that is wanted.
unsigned char* hand_out(std::string_view result, size_t length, int* outlen) {
  HostPtr<char> buffer = allocate_text(result);
  if (buffer && outlen != nullptr) *outlen = static_cast<int>(length);
  return reinterpret_cast<unsigned char*>(buffer.release());
}

unsigned char* kp_aes(Direction direction, const unsigned char* data, int offset, int length,
                      const char* key, int* outlen) noexcept try {
  if (data == nullptr || key == nullptr || offset < 0 || length <= 0) return nullptr;
  const auto result = aes_ecb(direction, view(data + offset, length), {key, kAesBlockSize});
  return result ? hand_out(*result, result->size(), outlen) : nullptr;
} catch (...) {
  return nullptr;
}

}  // namespace

std::optional<std::string> aes_ecb(Direction direction, std::string_view bytes,
                                   std::string_view key) {
  return run(EVP_aes_128_ecb, direction, bytes, key);
}

std::optional<std::string> aes_cbc(Direction direction, std::string_view bytes,
                                   std::string_view key) {
  return run(EVP_aes_128_cbc, direction, bytes, key);
}

std::optional<std::string> des3_ecb(Direction direction, std::string_view bytes,
                                    std::string_view key) {
  return run(EVP_des_ede3_ecb, direction, bytes, key);
}

std::optional<std::string> decode_base64_aes(std::string_view text, std::string_view key) {
  const std::string cipher = from_base64(text);
  if (cipher.size() > kMaxBase64Cipher) return std::nullopt;
  const std::optional<std::string> plain = aes_ecb(Direction::kDecrypt, cipher, key);
  if (!plain) return std::nullopt;
  return std::string(until_nul(*plain));
}

std::string add_pad(std::string_view bytes, size_t block_size) {
  const size_t count = block_size - bytes.size() % block_size;
  return std::string(bytes).append(count, static_cast<char>(count));
}

std::optional<std::string_view> strip_pad(std::string_view bytes, size_t block_size) noexcept {
  const size_t count = bytes.empty() ? 0 : static_cast<unsigned char>(bytes.back());
  if (count == 0 || count > block_size || count > bytes.size()) return std::nullopt;
  const size_t length = bytes.size() - count;
  if (bytes.find_first_not_of(bytes.back(), length) != std::string_view::npos) return std::nullopt;
  return bytes.substr(0, length);
}

}  // namespace quorin

using namespace quorin;

unsigned char* kp_aes_encrypt(const unsigned char* data, int offset, int length, const char* key,
                              int* outlen) {
  return kp_aes(Direction::kEncrypt, data, offset, length, key, outlen);
}

unsigned char* kp_aes_decrypt(const unsigned char* data, int offset, int length, const char* key) {
  return kp_aes(Direction::kDecrypt, data, offset, length, key, nullptr);
}

unsigned char* kp_des_ecb3_encrypt_decrypt(int encrypt, const char* keytext, const void* data,
                                           int length, int* outlen) try {
  if (keytext == nullptr || data == nullptr || outlen == nullptr || length < 0) return nullptr;
  const std::string_view input = view(data, length);
  if (encrypt != 0) {
    const auto cipher = des3_ecb(Direction::kEncrypt, add_pad(input, kDesBlockSize), keytext);
    return cipher ? hand_out(*cipher, cipher->size(), outlen) : nullptr;
  }

  if (input.size() % kDesBlockSize != 0) return nullptr;
  const auto plain = des3_ecb(Direction::kDecrypt, input, keytext);
  if (!plain) return nullptr;
  const auto unpadded = strip_pad(*plain, kDesBlockSize);
  return hand_out(*plain, unpadded ? unpadded->size() : plain->size() - kDesBlockSize, outlen);
} catch (...) {
  return nullptr;
}
