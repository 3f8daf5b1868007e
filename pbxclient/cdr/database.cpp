#include "pbxclient/cdr/database.h"

#include <fcntl.h>

#include <quorin/utils.h>

#include "runtime/files.h"
#include "session/folder_lock.h"

namespace quorin {
namespace {

// SQLite would create the file readable by anyone, and its journals take the file's mode. An empty
// file is a new database. Only a file that is not there is made, so that no descriptor of a file
// that a connection has locked is ever closed here.
void create_owner_only(const std::string& path) {
  open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kOwnerOnly);
}

// How often a use that waits for the store looks whether the exit has begun.
constexpr std::chrono::milliseconds kExitCheck{5};

// Its waiters give up on it once the exit has begun, which would otherwise wait for them.
TurnLock& dbmutex() {
  static auto& lock = *new TurnLock;
  return lock;
}

std::vector<const char*> c_texts(const Database::Values& values) {
  std::vector<const char*> texts;
  texts.reserve(values.size());
  for (const std::string& value : values) texts.push_back(value.c_str());
  return texts;
}

std::chrono::steady_clock::time_point deadline_of(const StoreWait& wait) {
  if (wait.bound == StoreWait::kFromTheTurn) return std::chrono::steady_clock::time_point::max();
  return std::chrono::steady_clock::now() + kStoreLockWait;
}

}  // namespace

Database::Database(const StoreWait& wait)
    : deadline_(deadline_of(wait)),
      lock_(
          dbmutex(), deadline_,
          [&wait] { return !exit_has_begun() && !(wait.gives_up && wait.gives_up()); }, kExitCheck),
      place_(storage_place(StoredFile::kCallStore)),
      lock_wait_{kStoreLockWait, std::nullopt, wait.gives_up},
      wait_from_the_start_(wait.bound == StoreWait::kFromTheStart) {
  // What is left of the call's own time, whatever the turn took of it.
  if (wait_from_the_start_) lock_wait_.deadline = deadline_;
  open();
}

Database::~Database() {
  close();
}

void Database::open() {
  // No connection at all in a folder that another process holds: opening creates the file.
  if (!lock_ || !holds_folder_of(place_.path)) return;
  create_owner_only(place_.path);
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
  if (!wait_from_the_start_) lock_wait_.deadline.reset();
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
