#include "pbxclient/cdr/database.h"

#include <quorin/utils.h>

#include "session/paths.h"

namespace quorin {
namespace {

std::mutex& dbmutex() {
  static auto& mutex = *new std::mutex;
  return mutex;
}

std::vector<const char*> c_texts(const Database::Values& values) {
  std::vector<const char*> texts;
  texts.reserve(values.size());
  for (const std::string& value : values) texts.push_back(value.c_str());
  return texts;
}

}  // namespace

Database::Database() : lock_(dbmutex()) {
  open();
}

void Database::open() {
  void* connection = nullptr;
  sqlite_conn(pbxapp_get_sdkdb_path().c_str(), &connection);
  connection_.reset(connection);
}

void Database::start_over() {
  connection_.reset();
  utils_file_remove(pbxapp_get_sdkdb_path().c_str());
  open();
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
