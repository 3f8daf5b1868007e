// One use of the call-record database: its lock, a connection, and perhaps a transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <quorin/sqlite.h>

#include "runtime/ending.h"
#include "runtime/memory.h"
#include "runtime/sqlite_rows.h"
#include "runtime/waiting.h"
#include "session/paths.h"

namespace quorin {

// The results of the store's operations, beside 0.
inline constexpr int kStoreUnavailable = -1;
inline constexpr int kStatementFailed = -2;

// How long, in all, one use of the store waits for a lock that another connection holds for a
// moment, before it counts the store as unreadable.
inline constexpr std::chrono::milliseconds kStoreLockWait{1'000};

// How one use waits for the store. Every wait ends at once when the exit has begun.
struct StoreWait {
  // A call of the host's waits, from its start, kStoreLockWait in all: for the library's other
  // uses and for other connections together, so that calls queued behind a store held elsewhere
  // each end in their own time. The library's own work waits for its turn for as long as that
  // takes, and for other connections kStoreLockWait from its first wait on.
  enum Bound { kFromTheTurn, kFromTheStart } bound = kFromTheTurn;
  // Ends either wait as soon as it returns true: the work is no longer wanted.
  std::function<bool()> gives_up{};
};
inline const StoreWait kHostCall{StoreWait::kFromTheStart};

class Database {
 public:
  using Values = std::vector<std::string>;

  // Holds dbmutex for as long as it lives, unless the exit began, or the wait ended, while it
  // waited for it. Its connection counts as a use of OpenSSL, for the page cipher: none opens once
  // the exit began. The session's lock may be taken under it.
  explicit Database(const StoreWait& wait = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  explicit operator bool() const { return connection_ != nullptr; }
  // Only under dbmutex may the library's knowledge of the store be read or changed.
  bool locked() const { return static_cast<bool>(lock_); }
  // The file, and the count of the host's moves of the storage that its path is of.
  const std::string& path() const { return place_.path; }
  uint64_t storage_moves() const { return place_.moves; }

  // For a file that is not a database under our passphrase, or a damaged one.
  void start_over();

  // Inserts are too frequent to wait for the disk. Call it before transaction().
  void skip_disk_flushes();

  // Returns SQLite's result code, or -1 without a connection.
  int execute(const std::string& sql, const Values& values = {});

  // Calls `take` with the statement at each row. Returns SQLITE_OK once every row was seen, none
  // being fine, SQLite's code for a failure, or -1 without a connection.
  int for_each_row(const std::string& sql, const Values& values,
                   const std::function<void(void* row)>& take);

  // Keeps all that `work` wrote if it returns 0, and otherwise nothing. Returns the result of
  // `work`, or why it could not be run or kept.
  int transaction(const std::function<int()>& work);

 private:
  void open();
  void close();

  // In the order of their release, last to first.
  std::chrono::steady_clock::time_point deadline_;  // of the wait for dbmutex
  Turn lock_;  // dbmutex, unless the exit began or the wait ended while it waited for it
  StoragePlace place_;
  LockWait lock_wait_;
  bool wait_from_the_start_;
  std::optional<CryptoUse> cipher_use_;
  Owned<void, sqlite_close> connection_;
};

}  // namespace quorin
