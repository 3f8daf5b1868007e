// RSA encryption under a peer's public key.
#pragma once

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>

#include "runtime/memory.h"

namespace quorin {

enum class RsaPadding { kNone, kOaep };

// Frees the key while OpenSSL is still there; once the exit handler has ended, the key is left to
// the process's end, since freeing it could meet OpenSSL half torn down.
void free_key(EVP_PKEY* key) noexcept;

class RsaKey {
 public:
  // Each of these fails, as for a bad key, once the exit has begun.

  // Nothing unless the text holds an RSA key in the SubjectPublicKeyInfo form.
  static std::optional<RsaKey> from_public_pem(std::string_view pem);

  // The public half of an unencrypted private key.
  static std::optional<RsaKey> from_private_pem(std::string_view pem);

  // In bytes: the size of every ciphertext block; 0 once the exit has begun.
  size_t size() const;

  // One block. Without padding it must be exactly size() bytes long, with OAEP at least 42 fewer.
  std::optional<std::string> encrypt(std::string_view block, RsaPadding padding) const;

 private:
  explicit RsaKey(Owned<EVP_PKEY, free_key> key) : key_(std::move(key)) {}

  Owned<EVP_PKEY, free_key> key_;
};

// A pem_password_cb that answers with the C text in `passphrase`, or refuses for NULL. Without one,
// an encrypted PEM text makes OpenSSL ask at the host's terminal.
int pem_passphrase(char* out, int size, int writing, void* passphrase);

}  // namespace quorin
