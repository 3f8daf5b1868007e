#include "pbxclient/cdr/database.h"

#include <atomic>

#include <quorin/utils.h>

#include "runtime/sqlite_rows.h"
#include "session/paths.h"

namespace quorin {
namespace {

// Timed, so that the exit can give up on an operation that does not end.
std::timed_mutex& dbmutex() {
  static auto& mutex = *new std::timed_mutex;
  return mutex;
}

// Set once, at the exit. Read under dbmutex, but for an exit that could not get it.
std::atomic<bool> closed_for_good{false};

std::vector<const char*> c_texts(const Database::Values& values) {
  std::vector<const char*> texts;
  texts.reserve(values.size());
  for (const std::string& value : values) texts.push_back(value.c_str());
  return texts;
}

}  // namespace

Database::Database() : lock_(dbmutex()), path_(pbxapp_get_sdkdb_path()) {
  open();
}

void Database::close_for_good(std::chrono::milliseconds limit) {
  const std::unique_lock<std::timed_mutex> lock(dbmutex(), limit);
  closed_for_good = true;
}

void Database::open() {
  if (closed_for_good) return;
  void* connection = nullptr;
  sqlite_conn(path_.c_str(), &connection);
  connection_.reset(connection);
}

void Database::start_over() {
  connection_.reset();
  utils_file_remove(path_.c_str());
  open();
}

void Database::skip_disk_flushes() {
  sqlite_set_synchronous(connection_.get());
}

int Database::execute(const std::string& sql, const Values& values) {
  return sqlite_fmt_execute(connection_.get(), sql.c_str(), static_cast<int>(values.size()),
                            c_texts(values).data());
}

int Database::for_each_row(const std::string& sql, const Values& values,
                           const std::function<void(void* row)>& take) {
  if (!connection_) return kStoreUnavailable;
  const std::vector<const char*> texts = c_texts(values);
  return sqlite_for_each_row(connection_.get(), sql.c_str(), texts, take);
}

int Database::transaction(const std::function<int()>& work) {
  if (!connection_) return kStoreUnavailable;
  if (execute("BEGIN IMMEDIATE") != 0) return kStatementFailed;
  // Should `work` throw, closing the connection rolls back.
  int result = work();
  if (result == 0 && execute("COMMIT") != 0) result = kStatementFailed;
  if (result != 0) execute("ROLLBACK");
  return result;
}

}  // namespace quorin
