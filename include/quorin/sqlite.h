/* A thin layer over an SQLite database that is encrypted under the build's QUORIN_DB_PASSPHRASE.
 * The calls block for the disk. Values never go into the SQL text: `count` texts in `values` are
 * bound to its parameter markers, in order. A NULL handle or text gives -1.
 *
 * Once the process has begun to exit, every call but sqlite_query_column() fails as for a NULL
 * handle (sqlite_query_next() gives 1), and a connection or statement that it would have released
 * is left to the end of the process. A call under way when the exit begins is waited for. */
#ifndef QUORIN_SQLITE_H
#define QUORIN_SQLITE_H

#include <quorin/export.h>

QUORIN_BEGIN_DECLS

/* Opens or creates the file. Returns 0 with a connection for sqlite_disconn() in *db, or -1 with
 * NULL there. A file under another passphrase opens, and then refuses every statement. */
QUORIN_API int sqlite_conn(const char* path, void** db);

/* Returns 0, or -1 while a statement is still open; the connection then stays open too. */
QUORIN_API int sqlite_disconn(void* db);

/* Stops this connection from waiting for its writes to reach the disk. Returns 0, or -1. */
QUORIN_API int sqlite_set_synchronous(void* db);

/* Runs one statement or several. Returns 0, or SQLite's result code for the first that failed. */
QUORIN_API int sqlite_fmt_execute(void* db, const char* sql, int count, const char* const* values);

/* Runs a query. Returns 0 with *stmt at the first row, to be released with sqlite_clear_stmt();
 * or -1, with nothing to release, when there is no row or the query fails. */
QUORIN_API int sqlite_query_record(void* db, const char* sql, int count, const char* const* values,
                                   void** stmt, int* ncols);

/* Moves to the next row. Returns 0, or 1 when there is none or stepping fails. */
QUORIN_API int sqlite_query_next(void* stmt);

/* Copies a column of the current row as text, cut to `size`. An SQL NULL leaves `out` as it was.
 * Returns 0, or -1 for a bad argument. */
QUORIN_API int sqlite_query_column(void* stmt, int column, char* out, int size);

/* Releases the statement. Returns 0, or -1. */
QUORIN_API int sqlite_clear_stmt(void* stmt);

QUORIN_END_DECLS

#endif
