/*
 * Gives the SHA-1 of a C text as 40 lower-case hexadecimal digits in newly allocated memory, or
 * null for a null text or a failure.
 */
#include <openssl/evp.h>

#include <quorin/hash.h>

#include "runtime/ending.h"
#include "runtime/memory.h"
#include "runtime/text.h"

using namespace quorin;

char* kp_sha1(const char* text) try {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  const CryptoUse use;
  if (text == nullptr || !use ||
      !EVP_Digest(text, std::strlen(text), digest, &size, EVP_sha1(), nullptr)) {
    return nullptr;
  }
  return allocate_text(to_hex(view(digest, size))).release();
} catch (...) {
  return nullptr;
}
