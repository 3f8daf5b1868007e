#include "pbxclient/cdr/database.h"

#include <atomic>
#include <thread>

#include <quorin/utils.h>

#include "runtime/sqlite_rows.h"
#include "session/paths.h"

namespace quorin {
namespace {

std::mutex& dbmutex() {
  static auto& mutex = *new std::mutex;
  return mutex;
}

// Set once, at the exit; from then on no connection is opened. The exit waits until the count of
// those that are open, or about to be, falls to 0. Those that wait for dbmutex meanwhile would
// otherwise keep it from the exit.
std::atomic<bool> closed_for_good{false};
std::atomic<int> connections_open{0};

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
  closed_for_good = true;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (connections_open > 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Database::open() {
  // Counted before the flag is read, so that an exit that sees no connection has closed the door.
  ++connections_open;
  if (!closed_for_good) {
    void* connection = nullptr;
    sqlite_conn(path_.c_str(), &connection);
    connection_.reset(connection);
  }
  if (!connection_) --connections_open;
}

void Database::close() {
  if (!connection_) return;
  connection_.reset();
  --connections_open;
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
