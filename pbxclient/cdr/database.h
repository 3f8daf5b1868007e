// One use of the call-record database: its lock, a connection, and perhaps a transaction.
#pragma once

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

  explicit operator bool() const { return connection_ != nullptr; }

  // False while the file holds another user's rows: a login could not empty it of them. Until one
  // does, it is to be shown as an empty store, and nothing is to be added to it or changed in it.
  bool holds_signed_in_users() const;
  // For a login, once it has made the store the new user's, or failed to.
  void set_holds_signed_in_users(bool holds);

  // For a file that is not a database under our passphrase.
  void start_over();

  // Inserts are too frequent to wait for the disk. Call it before transaction().
  void skip_disk_flushes();

  // Returns SQLite's result code, or -1 without a connection.
  int execute(const std::string& sql, const Values& values = {});

  // Calls `take` with the statement at each row. False when there was none, or the query failed.
  bool for_each_row(const std::string& sql, const Values& values,
                    const std::function<void(void* row)>& take);

  // Keeps all that `work` wrote if it returns 0, and otherwise nothing. Returns the result of
  // `work`, or why it could not be run or kept.
  int transaction(const std::function<int()>& work);

 private:
  void open();

  std::lock_guard<std::mutex> lock_;
  std::string path_;
  Owned<void, sqlite_disconn> connection_;
};

}  // namespace quorin
