// The library's own connections: they hold a CryptoUse for as long as they are open, so their calls
// skip the exported functions' check of the exit. Queries that tell a query that found no row from
// one that failed, and the wait for the locks of other connections.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <span>

namespace quorin {

// As sqlite_conn(), sqlite_disconn(), sqlite_set_synchronous() and sqlite_fmt_execute(), within a
// use of OpenSSL that the caller holds.
int sqlite_open_encrypted(const char* path, void** db);
int sqlite_close(void* db);
int sqlite_skip_disk_flushes(void* db);
int sqlite_execute(void* db, const char* sql, int count, const char* const* values);

// Runs the query of `sql` with `values` bound, and calls `take` with the statement at each row.
// Returns SQLITE_OK once every row was seen, none being fine, or SQLite's code for the failure.
int sqlite_for_each_row(void* db, const char* sql, std::span<const char* const> values,
                        const std::function<void(void* row)>& take);

// How long a connection waits, in all, for the locks that other connections hold, before its
// statements fail as busy. Any wait ends at once when the exit has begun, or when `gives_up` says
// that the work is no longer wanted.
struct LockWait {
  std::chrono::milliseconds limit;
  std::optional<std::chrono::steady_clock::time_point> deadline;  // from the first wait on
  std::function<bool()> gives_up{};
};

// Makes the connection wait as `wait` says. `wait` must outlive the connection, which one thread
// at a time uses.
void sqlite_wait_for_locks(void* db, LockWait& wait);

}  // namespace quorin
