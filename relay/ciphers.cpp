#include "relay/ciphers.h"

#include "relay/relay.h"
#include "runtime/cipher.h"
#include "runtime/guarded.h"
#include "runtime/platform.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr size_t kOaepOverhead = 42;

std::optional<std::string> decrypt_blocks(std::string_view cipher, std::string_view key) {
  if (cipher.size() % kAesBlockSize != 0) return std::nullopt;
  return aes_cbc(Direction::kDecrypt, cipher, key);
}

}  // namespace

std::string tunnelaeskey() {
  static auto& stored = *new Guarded<std::string>;
  return stored.with([](std::string& key) {
    if (key.empty()) key = random_key().value_or("");
    return key;
  });
}

void init_tunnel_aeskey() {
  tunnelaeskey();
}

std::optional<std::string> aes_pkcs5_encrypt(std::string_view plain, std::string_view key) {
  if (plain.empty() || plain.size() > kMaxAesPlaintext) return std::nullopt;
  return aes_cbc(Direction::kEncrypt, add_pad(plain, kAesBlockSize), key);
}

std::optional<std::string> aes_pkcs5_decrypt(std::string_view cipher, std::string_view key) {
  auto plain = decrypt_blocks(cipher, key);
  if (!plain) return std::nullopt;
  const std::string_view text = until_nul(*plain);
  if (text.empty()) return std::nullopt;
  const size_t pad = static_cast<unsigned char>(text.back());
  if (pad > text.size()) return std::nullopt;
  plain->resize(text.size() - pad);
  return plain;
}

std::optional<std::string> decrypt_whole_reply(std::string_view cipher, std::string_view key) {
  const auto plain = decrypt_blocks(cipher, key);
  const auto text = plain ? strip_pad(*plain, kAesBlockSize) : std::nullopt;
  if (!text) return std::nullopt;
  return std::string(until_nul(*text));
}

std::optional<RsaKey> RSA_create(std::string_view pem, RsaKeyKind kind) {
  return kind == RsaKeyKind::kPublic ? RsaKey::from_public_pem(pem) : RsaKey::from_private_pem(pem);
}

std::optional<std::string> rsa_oaep_encrypt(std::string_view plain, std::string_view pem) {
  const auto key = RSA_create(pem, RsaKeyKind::kPublic);
  if (plain.empty() || !key || key->size() <= kOaepOverhead) return std::nullopt;
  const size_t chunk = key->size() - kOaepOverhead;
  std::string cipher;
  for (size_t offset = 0; offset < plain.size(); offset += chunk) {
    const auto block = key->encrypt(plain.substr(offset, chunk), RsaPadding::kOaep);
    if (!block) return std::nullopt;
    cipher += *block;
  }
  return cipher;
}

}  // namespace quorin
