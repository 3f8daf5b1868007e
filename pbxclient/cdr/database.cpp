#include "pbxclient/cdr/database.h"

#include <quorin/utils.h>

#include "session/paths.h"

namespace quorin {
namespace {

std::mutex& dbmutex() {
  static auto& mutex = *new std::mutex;
  return mutex;
}

// Guarded by dbmutex: the file whose rows are not the signed-in user's, or empty. Kept by path, as
// the host may move the storage elsewhere.
std::string& file_of_another_user() {
  static auto& path = *new std::string;
  return path;
}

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

void Database::open() {
  void* connection = nullptr;
  sqlite_conn(path_.c_str(), &connection);
  connection_.reset(connection);
}

void Database::start_over() {
  connection_.reset();
  utils_file_remove(path_.c_str());
  open();
}

bool Database::holds_signed_in_users() const {
  return file_of_another_user() != path_;
}

void Database::set_holds_signed_in_users(bool holds) {
  std::string& other = file_of_another_user();
  if (!holds) {
    other = path_;
  } else if (other == path_) {
    other.clear();
  }
}

void Database::skip_disk_flushes() {
  sqlite_set_synchronous(connection_.get());
}

int Database::execute(const std::string& sql, const Values& values) {
  return sqlite_fmt_execute(connection_.get(), sql.c_str(), static_cast<int>(values.size()),
                            c_texts(values).data());
}

bool Database::for_each_row(const std::string& sql, const Values& values,
                            const std::function<void(void* row)>& take) {
  void* row = nullptr;
  int columns = 0;
  if (sqlite_query_record(connection_.get(), sql.c_str(), static_cast<int>(values.size()),
                          c_texts(values).data(), &row, &columns) != 0) {
    return false;
  }
  const Owned<void, sqlite_clear_stmt> statement(row);
  do {
    take(row);
  } while (sqlite_query_next(row) == 0);
  return true;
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
