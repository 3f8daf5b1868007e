#include <dlfcn.h>
#include <sqlite3.h>

#include <algorithm>
#include <span>
#include <thread>

#include <quorin/sqlite.h>

#include "runtime/ending.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "runtime/sqlite_rows.h"
#include "runtime/text.h"

namespace quorin {
namespace {

using Statement = Owned<sqlite3_stmt, sqlite3_finalize>;
using Values = std::span<const char* const>;

// SQLCipher's default stretching costs tens of milliseconds at every open, and protects nothing
// when the passphrase is compiled in. Existing files are readable only with this very number.
constexpr char kKeyStretching[] = "PRAGMA kdf_iter = 64;";

// How often a connection that waits for a lock tries again.
constexpr std::chrono::milliseconds kLockRetry{2};

// A busy handler: nonzero to try again.
int wait_for_lock(void* wait, int /*tries*/) {
  LockWait& lock_wait = *static_cast<LockWait*>(wait);
  const auto now = std::chrono::steady_clock::now();
  if (!lock_wait.deadline) lock_wait.deadline = now + lock_wait.limit;
  if (exit_has_begun() || now >= *lock_wait.deadline) return 0;
  if (lock_wait.gives_up && lock_wait.gives_up()) return 0;
  std::this_thread::sleep_for(
      std::min<std::chrono::steady_clock::duration>(kLockRetry, *lock_wait.deadline - now));
  return 1;
}

// A host that links a plain SQLite lends us its functions, all but sqlite3_key. One library's
// connection in the hands of the other would crash the process.
bool codec_fits_engine() {
  Dl_info engine{};
  Dl_info codec{};
  dladdr(reinterpret_cast<void*>(sqlite3_open), &engine);
  dladdr(reinterpret_cast<void*>(sqlite3_key), &codec);
  if (engine.dli_fbase == codec.dli_fbase) return true;
  QLOG_ERROR("no database: the process uses %s in place of %s\n", view(engine.dli_fname).data(),
             view(codec.dli_fname).data());
  return false;
}

sqlite3* connection(void* db) {
  return static_cast<sqlite3*>(db);
}

sqlite3_stmt* statement_of(void* stmt) {
  return static_cast<sqlite3_stmt*>(stmt);
}

Values values_of(int count, const char* const* values) {
  return values != nullptr && count > 0 ? Values(values, count) : Values();
}

// Prepares the first statement of `sql`, and moves `sql` and `values` past what that used. The
// statement stays empty where only white space or a comment was left.
int prepare(void* db, const char*& sql, Values& values, Statement& statement) {
  sqlite3_stmt* prepared = nullptr;
  int code = sqlite3_prepare_v2(connection(db), sql, -1, &prepared, &sql);
  statement.reset(prepared);
  const int markers = sqlite3_bind_parameter_count(prepared);
  for (int marker = 1; marker <= markers && code == SQLITE_OK; ++marker) {
    if (values.empty()) return SQLITE_RANGE;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): SQLite's own constant
    code = sqlite3_bind_text(prepared, marker, values.front(), -1, SQLITE_TRANSIENT);
    values = values.subspan(1);
  }
  return code;
}

int execute(void* db, const char* sql, Values values) {
  while (*sql != '\0') {
    Statement statement;
    int code = prepare(db, sql, values, statement);
    if (code != SQLITE_OK) return code;
    if (!statement) continue;
    while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (code != SQLITE_DONE) return code;
  }
  return SQLITE_OK;
}

}  // namespace

int sqlite_for_each_row(void* db, const char* sql, Values values,
                        const std::function<void(void* row)>& take) {
  if (db == nullptr || sql == nullptr) return SQLITE_MISUSE;
  Statement statement;
  int code = prepare(db, sql, values, statement);
  if (code != SQLITE_OK || !statement) return code;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) take(statement.get());
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

void sqlite_wait_for_locks(void* db, LockWait& wait) {
  if (db != nullptr) sqlite3_busy_handler(connection(db), wait_for_lock, &wait);
}

int sqlite_open_encrypted(const char* path, void** db) {
  if (db != nullptr) *db = nullptr;
  static const bool usable = codec_fits_engine();
  if (path == nullptr || db == nullptr || !usable) return -1;

  sqlite3* handle = nullptr;
  const int opened = sqlite3_open(path, &handle);
  Owned<sqlite3, sqlite3_close> owned(handle);
  const std::string_view passphrase = settings::kDbPassphrase;
  if (opened != SQLITE_OK ||
      sqlite3_key(handle, passphrase.data(), static_cast<int>(passphrase.size())) != SQLITE_OK ||
      execute(handle, kKeyStretching, {}) != SQLITE_OK) {
    return -1;
  }
  *db = owned.release();
  return 0;
}

int sqlite_close(void* db) {
  return db != nullptr && sqlite3_close(connection(db)) == SQLITE_OK ? 0 : -1;
}

int sqlite_skip_disk_flushes(void* db) {
  if (db == nullptr) return -1;
  execute(db, "PRAGMA synchronous = OFF;", {});
  return 0;
}

int sqlite_execute(void* db, const char* sql, int count, const char* const* values) {
  if (db == nullptr || sql == nullptr) return -1;
  const int code = execute(db, sql, values_of(count, values));
  if (code != SQLITE_OK) {
    QLOG_ERROR("sql %s exec failed, ret :%d\n", sql, code);
  } else {
    QLOG_DEBUG("sql:%s\n", sql);
  }
  return code;
}

// A host's call is a use of OpenSSL, for the page cipher, and none starts once the exit has begun.
// What it would have released is then left to the end of the process.
template <class Call>
int within_use(int refused, Call call) {
  const CryptoUse use;
  return use ? call() : refused;
}

}  // namespace quorin

using namespace quorin;

int sqlite_conn(const char* path, void** db) {
  if (db != nullptr) *db = nullptr;
  return within_use(-1, [&] { return sqlite_open_encrypted(path, db); });
}

int sqlite_disconn(void* db) {
  return within_use(-1, [&] { return sqlite_close(db); });
}

int sqlite_set_synchronous(void* db) {
  return within_use(-1, [&] { return sqlite_skip_disk_flushes(db); });
}

int sqlite_fmt_execute(void* db, const char* sql, int count, const char* const* values) {
  return within_use(-1, [&] { return sqlite_execute(db, sql, count, values); });
}

int sqlite_query_record(void* db, const char* sql, int count, const char* const* values,
                        void** stmt, int* ncols) {
  if (db == nullptr || sql == nullptr || stmt == nullptr || ncols == nullptr) return -1;
  const CryptoUse use;
  if (!use) return -1;
  Values unbound = values_of(count, values);
  Statement statement;
  if (prepare(db, sql, unbound, statement) != SQLITE_OK || !statement ||
      sqlite3_step(statement.get()) != SQLITE_ROW) {
    return -1;
  }
  *ncols = sqlite3_column_count(statement.get());
  *stmt = statement.release();
  return 0;
}

int sqlite_query_next(void* stmt) {
  if (stmt == nullptr) return -1;
  const CryptoUse use;
  return use && sqlite3_step(statement_of(stmt)) == SQLITE_ROW ? 0 : 1;
}

int sqlite_query_column(void* stmt, int column, char* out, int size) {
  if (stmt == nullptr || out == nullptr || column < 0 || size <= 0) return -1;
  const unsigned char* text = sqlite3_column_text(statement_of(stmt), column);
  if (text != nullptr) copy_text(out, size, reinterpret_cast<const char*>(text));
  return 0;
}

int sqlite_clear_stmt(void* stmt) {
  if (stmt == nullptr) return -1;
  // Finishing a statement that writes can still write pages.
  return within_use(-1, [&] {
    sqlite3_finalize(statement_of(stmt));
    return 0;
  });
}
