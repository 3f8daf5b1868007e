#include "pbxclient/cdr/database.h"

#include <condition_variable>
#include <mutex>

#include <quorin/utils.h>

namespace quorin {
namespace {

// How often a use that waits for the store looks whether the exit has begun.
constexpr std::chrono::milliseconds kExitCheck{5};

// A lock that its waiters give up on once the exit has begun, which would otherwise wait for them.
struct StoreLock {
  std::mutex mutex;  // guards `held`
  std::condition_variable freed;
  bool held = false;
};

StoreLock& dbmutex() {
  static auto& lock = *new StoreLock;
  return lock;
}

std::vector<const char*> c_texts(const Database::Values& values) {
  std::vector<const char*> texts;
  texts.reserve(values.size());
  for (const std::string& value : values) texts.push_back(value.c_str());
  return texts;
}

}  // namespace

Database::Turn::Turn() {
  StoreLock& store = dbmutex();
  std::unique_lock lock(store.mutex);
  while (store.held && !exit_has_begun()) store.freed.wait_for(lock, kExitCheck);
  held_ = !store.held;
  if (held_) store.held = true;
}

Database::Turn::~Turn() {
  if (!held_) return;
  StoreLock& store = dbmutex();
  {
    const std::lock_guard lock(store.mutex);
    store.held = false;
  }
  store.freed.notify_one();
}

Database::Database() : place_(storage_place(StoredFile::kCallStore)) {
  open();
}

Database::~Database() {
  close();
}

void Database::open() {
  if (!lock_) return;
  cipher_use_.emplace();
  if (!*cipher_use_) {
    cipher_use_.reset();
    return;
  }
  void* connection = nullptr;
  sqlite_open_encrypted(place_.path.c_str(), &connection);
  connection_.reset(connection);
  if (!connection_) {
    cipher_use_.reset();
    return;
  }
  lock_wait_.deadline.reset();
  sqlite_wait_for_locks(connection, lock_wait_);
}

void Database::close() {
  connection_.reset();
  cipher_use_.reset();
}

void Database::start_over() {
  close();
  utils_file_remove(place_.path.c_str());
  open();
}

void Database::skip_disk_flushes() {
  sqlite_skip_disk_flushes(connection_.get());
}

int Database::execute(const std::string& sql, const Values& values) {
  return sqlite_execute(connection_.get(), sql.c_str(), static_cast<int>(values.size()),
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
