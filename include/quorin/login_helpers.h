/* Small services around the login. None of them blocks. See pbxapp.h for the conventions.
 *
 * A text that is written to `out` is terminated, and cut to `outsize` unless it says otherwise. */
#ifndef QUORIN_LOGIN_HELPERS_H
#define QUORIN_LOGIN_HELPERS_H

#include <quorin/export.h>
#include <quorin/login.h>

QUORIN_BEGIN_DECLS

/* ---- QR codes and login URLs ---- */

/* Reads a login URL, which has a QR code's text behind "package=", or the decoded text of a QR
 * code. Returns 0 with *info ready for pbxapp_login_by_url(); 408, with *info filled as well, when
 * the code has expired; or -1 when it lacks the user, the code's id, its time or any address. */
QUORIN_API int pbxapp_parse_url(const char* url, LoginInfo* info);

/* Writes the parameters that a scanned QR code holds, encrypted or not. Anything that is not such a
 * code gives garbage or nothing. Returns 0. */
QUORIN_API int pbxapp_decode_qrcode(const char* text, char* out, int outsize);

/* Undoes the Base64 of utils.h and then AES-128 under the 16 bytes at `key`. A wrong key gives
 * garbage, and more than 4096 bytes give nothing. Returns 0, or -1 for an empty text or a NULL
 * argument. */
QUORIN_API int pbxapp_decode_base64_aes(const char* text, char* out, int outsize, const char* key);

/* ---- Wrapping the host's own keys ---- */

/* Encrypts a text under a key that is built into the library: that hides it from a glance, not from
 * someone who has the library. Each 16 characters begun take about 22. Returns 0, or -1 for a NULL
 * argument, when the whole result does not fit, or once the process has begun to exit; `out` then
 * holds no part of it. */
QUORIN_API int pbxapp_encrypt_key(const char* text, char* out, int outsize);

/* The way back. Returns 0, or -1 for an empty text or a NULL argument. */
QUORIN_API int pbxapp_decrypt_key(const char* text, char* out, int outsize);

/* ---- Tokens for the host's own clients ---- */

typedef struct AuthInfo {
  char id[128];
  char token[128];        /* 32 hexadecimal digits */
  char refreshtoken[128]; /* likewise */
  char expire[64];        /* seconds since 1970, in decimal: an hour after the set was issued */
} AuthInfo;

/* Issues a set of tokens, in place of the one before. Returns a copy, to be released with
 * pbxapp_free(), or NULL. */
QUORIN_API AuthInfo* pbxapp_generate_authinfo(const char* id);

/* Returns 0 for the current access token while the set has not expired, else -1. */
QUORIN_API int pbxapp_verify_token(const char* token);

/* Replaces the access token and writes the new one, which expires when the old one would have.
 * Returns 0, or -1 unless `refreshtoken` is that of the current set. */
QUORIN_API int pbxapp_refresh_token(const char* refreshtoken, char* out, int outsize);

/* ---- SIP registration ---- */

/* Tells the library how an attempt of the host's SIP stack to register ended; `code` is the SIP
 * status. After a failure the library asks the PBX, in the background, for the SIP account, and if
 * that has changed raises EVENT_SIPPASSWORD_CHANGED three seconds later. A failure within a second
 * or two of the last counted one is ignored, as is a NULL `status` or "unregister".
 *
 * Returns 0 for code 200; -2 for the third counted failure since the last success; else -1. */
QUORIN_API int pbxapp_check_register(const char* status, int code);

QUORIN_END_DECLS

#endif
