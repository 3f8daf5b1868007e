/* The library's log: sdk.log in the storage directory. Any thread may call these. Lines are
 * dropped until a storage directory is named, and whenever the file can't be written. */
#ifndef QUORIN_LOG_H
#define QUORIN_LOG_H

#include <quorin/export.h>

QUORIN_BEGIN_DECLS

/* Switches the log on (1, as it is at first) or off (0). */
QUORIN_API void log_init(int enable);

/* Adds the comma-separated tokens of `list` to the filter, for good. A token admits every level
 * that begins with it, "all" admits every level, and a token with a leading '-' admits none. While
 * there is no token, every level is admitted. Tokens of 128 characters or more, and those beyond
 * the 256th, are ignored. */
QUORIN_API void debug_register_tokens(const char* list);

/* Returns 0 when the filter admits `level`, else -1. */
QUORIN_API int debug_is_token_registered(const char* level);

/* Appends one entry, and has handed it to the file system when it returns. The message brings its
 * own line end and is cut at 102,399 characters. `file` is not printed. */
QUORIN_API void debugmsg(const char* level, const char* file, const char* func, int line,
                         const char* format, ...) __attribute__((format(printf, 5, 6)));

QUORIN_END_DECLS

#endif
