// One use of the call-record database: its lock, a connection, and perhaps a transaction.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <quorin/sqlite.h>

#include "runtime/memory.h"

namespace quorin {

// The results of the store's operations, beside 0.
inline constexpr int kStoreUnavailable = -1;
inline constexpr int kStatementFailed = -2;

class Database {
 public:
  using Values = std::vector<std::string>;

  // Holds dbmutex for as long as it lives. The session's lock may be taken under it.
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // At the process's exit: leaves every later operation without a connection, and waits up to
  // `limit` for the one that has a connection now. The cipher under the file is torn down next.
  static void close_for_good(std::chrono::milliseconds limit);

  explicit operator bool() const { return connection_ != nullptr; }
  const std::string& path() const { return path_; }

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

  std::lock_guard<std::mutex> lock_;
  std::string path_;
  Owned<void, sqlite_disconn> connection_;
};

}  // namespace quorin
