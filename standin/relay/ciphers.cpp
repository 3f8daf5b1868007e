/*
 * Opens what clients encrypt for the relay's RSA key, and seals or unseals AES text under a key
 * given as text. Both AES directions share one routine, so they treat key and padding alike.
 * Nothing is kept between calls; even the RSA key is read from its file each time.
 */
#include "standin/relay/ciphers.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include "runtime/memory.h"
#include "runtime/text.h"
#include "standin/keys.h"

namespace quorin::standin {
namespace {

constexpr size_t kAesSize = 16;

Owned<EVP_PKEY, EVP_PKEY_free> read_relay_key() {
  const Owned<BIO, BIO_free> file(BIO_new_file(kRelayKeyFile, "r"));
  if (!file) return nullptr;
  return Owned<EVP_PKEY, EVP_PKEY_free>(
      PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr));
}

std::optional<std::string> run_aes(bool encrypt, std::string_view input,
                                   std::string_view key_text) {
  std::string key(key_text);
  // AES-128 reads exactly 16 bytes: "abc" is filled up with 13 zero bytes, and a longer key is
  // cut.
  key.resize(kAesSize);
  // Padding adds up to a whole block: 16 bytes of text seal to 32, and 20 bytes also to 32.
  std::string output(input.size() + kAesSize, '\0');
  unsigned char* out = writable_bytes_of(output);
  int body = 0;
  int tail = 0;
  const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context(EVP_CIPHER_CTX_new());
  // When decrypting, the final step fails on a partial block or wrong padding.
  if (EVP_CipherInit(context.get(), EVP_aes_128_cbc(), bytes_of(key), bytes_of(key), encrypt) !=
          1 ||
      EVP_CipherUpdate(context.get(), out, &body, bytes_of(input), input.size()) != 1 ||
      EVP_CipherFinal(context.get(), out + body, &tail) != 1) {
    return std::nullopt;
  }
  output.resize(body + tail);
  return output;
}

}  // namespace

std::optional<std::string> open_with_relay_key(std::string_view blocks) {
  const auto key = read_relay_key();
  if (!key || blocks.size() % kRsaBlockSize != 0) return std::nullopt;
  const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (EVP_PKEY_decrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) != 1) {
    return std::nullopt;
  }

  std::string text;
  for (; !blocks.empty(); blocks.remove_prefix(kRsaBlockSize)) {
    unsigned char piece[kRsaBlockSize];
    // Set anew for each block, since the call replaces the room available with the length found,
    // at most 86 bytes with OAEP and SHA-1.
    size_t size = sizeof piece;
    if (EVP_PKEY_decrypt(context.get(), piece, &size, bytes_of(blocks), kRsaBlockSize) != 1) {
      return std::nullopt;
    }
    text += view(piece, size);
  }
  return text;
}

// Even an empty text seals to 16 bytes, so an empty result means failure.
std::string seal(std::string_view text, std::string_view key) {
  return run_aes(true, text, key).value_or("");
}

// A wrong key mostly shows as bad padding, but can by chance yield garbage instead.
std::optional<std::string> unseal(std::string_view bytes, std::string_view key) {
  return run_aes(false, bytes, key);
}

std::string sha1_hex(std::string_view text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(bytes_of(text), text.size(), digest);
  return to_hex(view(digest, sizeof digest));
}

}  // namespace quorin::standin
