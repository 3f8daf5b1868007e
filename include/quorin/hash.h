/* MD5 and SHA-1. Any thread may call these. Hexadecimal results are lower case and terminated. */
#ifndef QUORIN_HASH_H
#define QUORIN_HASH_H

#include <stdint.h>

#include <quorin/export.h>

QUORIN_BEGIN_DECLS

typedef struct kp_md5_context {
  uint32_t state[4];
  uint32_t count[2]; /* bits taken in, low word first */
  unsigned char block[64];
} kp_md5_context;

/* Plain MD5 in steps. The last writes 16 bytes and zeroes the context. */
QUORIN_API void my_MD5Init(kp_md5_context* context);
QUORIN_API void my_MD5Update(kp_md5_context* context, const char* data, unsigned length);
QUORIN_API void my_MD5Final(unsigned char* digest, kp_md5_context* context);

/* The same, but the digest covers the data followed by the build's QUORIN_SESSION_SUFFIX. */
QUORIN_API void kp_md5_init(kp_md5_context* context);
QUORIN_API void kp_md5_update(kp_md5_context* context, const unsigned char* data, unsigned length);
QUORIN_API void kp_md5_final(kp_md5_context* context, unsigned char* digest);

/* Writes the MD5 of a text into the 33 bytes of `out`. Returns 0, or -1 for a NULL argument. */
QUORIN_API int md5_hash(const char* text, void* out);

/* Writes the MD5 of a file into the 33 bytes of `out`, which stay untouched when the file can't be
 * read. Blocks while it reads. */
QUORIN_API void md5sum(const char* path, char* out);

/* Returns the SHA-1 of a text as 40 digits, to be released with utils_free(); or NULL, also once
 * the process has begun to exit. */
QUORIN_API char* kp_sha1(const char* text);

QUORIN_END_DECLS

#endif
