#include "pbxclient/cdr/database.h"

#include <condition_variable>

#include <quorin/utils.h>

#include "runtime/sqlite_rows.h"
#include "session/paths.h"

namespace quorin {
namespace {

std::mutex& dbmutex() {
  static auto& mutex = *new std::mutex;
  return mutex;
}

// The connections that are open, and whether the exit has closed the store. Apart from dbmutex,
// which the host's threads, waiting in turn, would keep from the exit.
struct Connections {
  std::mutex mutex;  // guards the rest
  std::condition_variable closed;
  int open = 0;
  bool closed_for_good = false;
};

Connections& connections() {
  static auto& all = *new Connections;
  return all;
}

void count_closed() {
  Connections& all = connections();
  const std::lock_guard lock(all.mutex);
  --all.open;
  all.closed.notify_all();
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

Database::~Database() {
  close();
}

void Database::close_for_good(std::chrono::milliseconds limit) {
  Connections& all = connections();
  std::unique_lock lock(all.mutex);
  all.closed_for_good = true;
  all.closed.wait_for(lock, limit, [&] { return all.open == 0; });
}

void Database::open() {
  Connections& all = connections();
  {
    // Counted before it is opened, so that an exit which finds none open has none to wait for.
    const std::lock_guard lock(all.mutex);
    if (all.closed_for_good) return;
    ++all.open;
  }
  void* connection = nullptr;
  sqlite_conn(path_.c_str(), &connection);
  connection_.reset(connection);
  if (!connection_) count_closed();
}

void Database::close() {
  if (!connection_) return;
  connection_.reset();
  count_closed();
}

void Database::start_over() {
  close();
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
