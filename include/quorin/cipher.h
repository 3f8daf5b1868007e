/* RSA, AES and triple DES in the forms that the PBX and the session files use. Any thread may call
 * these; only reading a key file can block. A buffer that they return is released with
 * utils_free(), an RSA key with OpenSSL's RSA_free(). NULL means a bad argument or a failure; those
 * that use OpenSSL also fail once the process has begun to exit. */
#ifndef QUORIN_CIPHER_H
#define QUORIN_CIPHER_H

#include <quorin/export.h>

QUORIN_BEGIN_DECLS

struct rsa_st;

/* Reads a PEM file: `kind` 0 for a public key (SubjectPublicKeyInfo), 1 for a private key. */
QUORIN_API struct rsa_st* kp_rsa_init(const char* path, int kind);

/* Reads a private key from a PEM file that is encrypted under `passphrase`. */
QUORIN_API struct rsa_st* kp_rsa_init_3des(const char* path, const char* passphrase);

/* Raw RSA, without padding, over exactly as many bytes of `data` as the key has; `length` is not
 * used. The result has that size too, and a zero byte behind it. A failed encryption prints
 * OpenSSL's reasons to standard output. */
QUORIN_API char* kp_rsa_encrypt(struct rsa_st* key, const char* data, int length);
QUORIN_API char* kp_rsa_decrypt(struct rsa_st* key, const char* data, int* outlen);

/* AES-128 in ECB mode over `length` bytes from data + offset, filled up with zeros to whole blocks.
 * `key` points to 16 bytes. A zero byte follows the result. NULL also for length <= 0. */
QUORIN_API unsigned char* kp_aes_encrypt(const unsigned char* data, int offset, int length,
                                         const char* key, int* outlen);
QUORIN_API unsigned char* kp_aes_decrypt(const unsigned char* data, int offset, int length,
                                         const char* key);

/* Triple DES in ECB mode with PKCS#5 padding: `encrypt` is 1, or 0 to decrypt. The key is `keytext`
 * cut or zero-filled to 24 bytes. Decryption takes a positive multiple of 8 bytes and returns all
 * of them, the pad too, and a zero byte; *outlen leaves out the pad, or the last block where the
 * pad is not valid. */
QUORIN_API unsigned char* kp_des_ecb3_encrypt_decrypt(int encrypt, const char* keytext,
                                                      const void* data, int length, int* outlen);

/* AES-128 in ECB mode with PKCS#7 padding, without OpenSSL. The key text is folded into 16 bytes by
 * XOR. Encryption writes my_aes_get_size(length) bytes, decryption fewer than or as many as
 * `length`. Both return the length of the result, or -1: for a bad argument, a ciphertext that is
 * not a positive multiple of 16 bytes, or a pad count above 16. */
QUORIN_API int my_aes_encrypt(const char* source, int length, char* dest, const char* key,
                              int keylen);
QUORIN_API int my_aes_decrypt(const char* source, int length, char* dest, const char* key,
                              int keylen);
QUORIN_API int my_aes_get_size(int length);

/* Expand a key of 128, 192 or 256 bits into `round_keys`, which has room for 60 words. They return
 * the number of rounds, or 0 for another key size. */
QUORIN_API int rijndaelKeySetupEnc(unsigned* round_keys, const unsigned char* key, int key_bits);
QUORIN_API int rijndaelKeySetupDec(unsigned* round_keys, const unsigned char* key, int key_bits);

/* One block of 16 bytes, under the round keys of the same direction. */
QUORIN_API void rijndaelEncrypt(const unsigned* round_keys, int rounds, const unsigned char* in,
                                unsigned char* out);
QUORIN_API void rijndaelDecrypt(const unsigned* round_keys, int rounds, const unsigned char* in,
                                unsigned char* out);

QUORIN_END_DECLS

#endif
