// The exported functions hand out rsa_st, which only OpenSSL's older interface can make and use.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "runtime/rsa.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <climits>

#include <quorin/cipher.h>

#include "runtime/ending.h"
#include "runtime/text.h"

namespace quorin {
namespace {

using Bio = Owned<BIO, BIO_free>;
using Key = Owned<EVP_PKEY, free_key>;

// Every use of RSA begins with one of these, so that none starts once the exit has begun. It also
// keeps our failures out of the thread's error queue, where the host's next TLS call would find
// them.
class RsaUse {
 public:
  RsaUse() {
    // The mark parts the host's earlier errors from ours, so that the destructor drops ours alone.
    if (use_) ERR_set_mark();
  }
  ~RsaUse() {
    if (use_) ERR_pop_to_mark();
  }
  RsaUse(const RsaUse&) = delete;
  RsaUse& operator=(const RsaUse&) = delete;

  explicit operator bool() const { return static_cast<bool>(use_); }

 private:
  // Built before the constructor's body runs and destroyed after the destructor's, so the error
  // queue is touched only while the use is held.
  const CryptoUse use_;
};

template <class Reader>
RSA* read_key_file(const char* path, Reader read, const char* passphrase) {
  // Declared before the file, so that the file is closed while the use still holds. The key
  // returned is the caller's to free.
  const RsaUse use;
  if (!use) return nullptr;
  const Bio file(path != nullptr ? BIO_new_file(path, "r") : nullptr);
  return file ? read(file.get(), nullptr, pem_passphrase, const_cast<char*>(passphrase)) : nullptr;
}

template <class Reader>
Key read_key_text(std::string_view pem, Reader read) {
  // BIO_new_mem_buf() takes an int and measures the text itself when that is negative, so no size
  // beyond INT_MAX may reach the cast.
  if (pem.empty() || pem.size() > INT_MAX) return nullptr;
  const RsaUse use;
  if (!use) return nullptr;
  const Bio text(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Key key(text ? read(text.get(), nullptr, pem_passphrase, nullptr) : nullptr);
  // Both readers also accept keys of other kinds, such as EC.
  if (key && !EVP_PKEY_is_a(key.get(), "RSA")) key.reset();
  return key;
}

// Under the caller's RsaUse.
template <class Operation>
char* apply_raw(Operation operation, RSA* key, const char* data) {
  if (key == nullptr || data == nullptr) return nullptr;
  // Without padding the operation reads a whole block at `data`, 256 bytes for a 2048-bit key, and
  // must also report that many; -1 means failure.
  const int size = RSA_size(key);
  HostPtr<char> result = allocate<char>(size + 1);
  const bool done = result && operation(size, reinterpret_cast<const unsigned char*>(data),
                                        reinterpret_cast<unsigned char*>(result.get()), key,
                                        RSA_NO_PADDING) == size;
  return done ? result.release() : nullptr;
}

}  // namespace

void free_key(EVP_PKEY* key) noexcept {
  release_while_openssl_lasts([](void* what) { EVP_PKEY_free(static_cast<EVP_PKEY*>(what)); }, key);
}

int pem_passphrase(char* out, int size, int /*writing*/, void* passphrase) {
  // A negative answer makes the PEM reader fail, whereas an empty passphrase gives 0 and is tried
  // as it stands.
  if (passphrase == nullptr) return -1;
  return static_cast<int>(copy_text(out, size, static_cast<const char*>(passphrase)));
}

std::optional<RsaKey> RsaKey::from_public_pem(std::string_view pem) {
  Key key = read_key_text(pem, PEM_read_bio_PUBKEY);
  return key ? std::optional(RsaKey(std::move(key))) : std::nullopt;
}

std::optional<RsaKey> RsaKey::from_private_pem(std::string_view pem) {
  Key key = read_key_text(pem, PEM_read_bio_PrivateKey);
  return key ? std::optional(RsaKey(std::move(key))) : std::nullopt;
}

size_t RsaKey::size() const {
  const CryptoUse use;
  return use ? EVP_PKEY_get_size(key_.get()) : 0;
}

std::optional<std::string> RsaKey::encrypt(std::string_view block, RsaPadding padding) const {
  const RsaUse use;
  if (!use) return std::nullopt;
  const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new(key_.get(), nullptr));
  const int mode = padding == RsaPadding::kOaep ? RSA_PKCS1_OAEP_PADDING : RSA_NO_PADDING;
  // The room on the way in, the bytes written on the way out. For RSA both are the size of the
  // modulus, so `cipher` needs no trimming. A 2048-bit key gives 256, and its OAEP block holds at
  // most 256 - 42 = 214 bytes.
  size_t length = EVP_PKEY_get_size(key_.get());
  std::string cipher(length, '\0');
  // These calls report failure as 0 or as a negative number, hence the comparisons. The padding
  // can be set only once the context is initialized.
  const bool done = context && EVP_PKEY_encrypt_init(context.get()) > 0 &&
                    EVP_PKEY_CTX_set_rsa_padding(context.get(), mode) > 0 &&
                    EVP_PKEY_encrypt(context.get(), writable_bytes_of(cipher), &length,
                                     bytes_of(block), block.size()) > 0;
  if (!done) return std::nullopt;
  return cipher;
}

}  // namespace quorin

using namespace quorin;

rsa_st* kp_rsa_init(const char* path, int kind) {
  if (kind == 0) return read_key_file(path, PEM_read_bio_RSA_PUBKEY, nullptr);
  // An encrypted file gives null here, because pem_passphrase() refuses; kp_rsa_init_3des() takes
  // those.
  if (kind == 1) return read_key_file(path, PEM_read_bio_RSAPrivateKey, nullptr);
  return nullptr;
}

rsa_st* kp_rsa_init_3des(const char* path, const char* passphrase) {
  return read_key_file(path, PEM_read_bio_RSAPrivateKey, passphrase);
}

char* kp_rsa_encrypt(rsa_st* key, const char* data, int /*length*/) {
  // ERR_print_errors_fp() empties the queue that it prints, so this use sets no mark.
  const CryptoUse use;
  if (!use) return nullptr;
  char* cipher = apply_raw(RSA_public_encrypt, key, data);
  if (cipher == nullptr) ERR_print_errors_fp(stdout);
  return cipher;
}

char* kp_rsa_decrypt(rsa_st* key, const char* data, int* outlen) {
  const RsaUse use;
  if (!use) return nullptr;
  char* plain = outlen != nullptr ? apply_raw(RSA_private_decrypt, key, data) : nullptr;
  // The plain text is the whole block, with any padding still in it, so its length is the key's
  // size. On failure `*outlen` stays as it was.
  if (plain != nullptr) *outlen = RSA_size(key);
  return plain;
}
