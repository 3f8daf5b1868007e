/* Text, file, time and codec helpers. Any thread may call these; only utils_sleep() and the file
 * functions can block. Where a function takes a buffer with its size, the result is cut to fit and
 * always terminated. */
#ifndef QUORIN_UTILS_H
#define QUORIN_UTILS_H

#include <quorin/export.h>

QUORIN_BEGIN_DECLS

/* Returns `size` zero bytes for utils_free(); NULL when size <= 0 or memory is short. */
QUORIN_API void* utils_malloc(int size);

/* Releases *pointer and sets it to NULL. Returns 0, or -1 when there is nothing to release. */
QUORIN_API int utils_free(void** pointer);

/* Blocks for that many milliseconds. Returns 0. */
QUORIN_API int utils_sleep(int ms);

/* Returns 1 for NULL or an empty text, else 0. */
QUORIN_API int utils_strlen_zero(const char* text);

/* Replaces every `pattern` in place; the caller guarantees the room. What was inserted is not
 * searched again. Returns `text`, or NULL for a NULL argument. */
QUORIN_API char* utils_string_replace(char* text, const char* pattern, const char* replacement);

/* Removes `part` from `text` until none is left, at most 4096 times. Returns 0, or -1 for NULL. */
QUORIN_API int trim_string(char* text, const char* part);

/* Copies what follows the first `key` in `text`, up to the next '&'. Returns 0, or -1 for a bad
 * argument or a key that does not occur. */
QUORIN_API int utils_string_get_section_info(const char* text, const char* key, char* out,
                                             int size);

/* Returns 1 when the dotted `version` is at least `minimum`, else 0; 0 when either is empty. */
QUORIN_API int utils_minimum_version(const char* version, const char* minimum);

/* Returns the seconds since 1970 of "YYYY-MM-DD HH:MM:SS" in local standard time. The form is not
 * checked; numbers that are missing count as 0. */
QUORIN_API long utils_datetime_str_2_long(const char* text);

/* Writes 32 hexadecimal digits from the system's secure random source. Returns `out`, or NULL
 * when that source fails. */
QUORIN_API char* utils_generate_random_string(char* out, int size);

/* Base64 with every character raised by 2, as the PBX speaks it. Neither direction writes a
 * terminator. *capacity is the room in `out` and becomes the length of the result. With a NULL
 * `out` they only store that length and return 0. With too little room they change nothing and
 * return -1. Otherwise encoding returns the length plus one, and decoding the length. */
QUORIN_API int encode_base64(const unsigned char* in, int length, unsigned char* out,
                             int* capacity);
QUORIN_API int decode_base64(const unsigned char* in, int length, unsigned char* out,
                             int* capacity);

/* Writes control bytes and those above 0x7F as %xx; with `reserved` also ";/?:@&=+$,#" and the
 * blank. An escape is never cut in half. Returns `out`, or NULL for a NULL argument. */
QUORIN_API char* ast_uri_encode(const char* in, char* out, int size, int reserved);

/* Decodes %xx and '+' in place. Returns the place of the new terminator, or NULL for NULL. */
QUORIN_API unsigned char* utils_url_decode(unsigned char* text);

/* Returns 1 when the file exists, else 0. */
QUORIN_API int utils_file_existed(const char* path);

/* Returns the size in bytes, INT_MAX from 2 GiB on, or -1 when the file can't be examined. */
QUORIN_API int utils_file_get_size(const char* path);

/* These two return 0 whatever the outcome, or -1 for a NULL argument. */
QUORIN_API int utils_file_remove(const char* path);
QUORIN_API int utils_file_rename(const char* from, const char* to);

/* The JSON getters find a top-level member, ignoring the case of its name, and take its value as
 * compact JSON: escapes stay, and every quotation mark is dropped. They return 0; 2 when `json` is
 * NULL; -1 for another bad argument, a text that is not JSON, or a missing member. */
QUORIN_API int get_value_by_name_from_json(const char* json, const char* key, void* out, int size);

/* The same text read as a decimal number; 0 when it is none. */
QUORIN_API int get_int_value_by_name_from_json(const char* json, const char* key, int* out);

/* The member `key2` of the member `key1`. */
QUORIN_API int get_value_by_name_from_json2(const char* json, const char* key1, const char* key2,
                                            void* out, int size);

/* Keeps the quotation marks. */
QUORIN_API int get_value_by_name_from_json3(const char* json, const char* key, void* out, int size);

QUORIN_END_DECLS

#endif
