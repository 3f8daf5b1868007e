// The two tables of the call-record store, one function for each statement. Those that write
// return 0, kStoreUnavailable or kStatementFailed. Those that read find nothing when they fail.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quorin/cdr.h>

#include "pbxclient/cdr/database.h"
#include "runtime/text.h"
#include "session/paths.h"
#include "session/session.h"

namespace quorin {

// The one row of `userinfo`: whose records the store holds.
struct UserInfo {
  char sn[64];
  char username[64];
  char cdrlasttime[64];  // the start time up to which the records have been fetched
};

// Creates the tables that are missing, in a new file if the old one is under another key or
// damaged. Returns 0, kStoreUnavailable, or SQLite's result codes OR-ed together.
int db_cdr_create();

// What a write is told when it may not go on.
inline constexpr int kRefused = -3;

// What a login made of the store. A login that empties it, or gives it to another user, or leaves
// it to be shown as empty, begins a new generation of it: a write that began before stores nothing.
enum class LoginMade {
  kKept,        // the user's own rows, as they were
  kEmptied,     // for this user
  kShownEmpty,  // it may hold another user's rows
  kUnfinished,  // it named no user, and the user's row could not be written yet
};

// What a login took at its start. Its change of the store is a write like any other: admitted only
// into the file that was in use then, and only while the login still counts, which a logout ends.
struct LoginStart {
  StoragePlace place{};
  std::function<bool()> cancelled;  // asked under the store's lock, so it must take no lock
};

// After a login: empties the store if it is another PBX's or user's, or `resetappdata` is "yes".
// Until a later call succeeds, a failed one leaves the store to be shown as empty. kRefused, with
// the store and what is known of it as they were, for a login that no longer counts; the wait for
// the store ends as soon as it doesn't.
int cdr_init(const UserInfo& info, std::string_view resetappdata, const LoginStart& login);

// After a login that leaves the store as it is: unless it is this user's, it is shown as empty.
void cdr_keep(const UserInfo& info, const LoginStart& login);

// The user whom the session names, for whom its writes are: sn is empty until a login tells it.
UserInfo user_of(const AppSession& s);

// What a write takes at its start. It is admitted only into that very file, for that user, while
// the generation is still current. A start-up or a move of the storage begins a new generation.
struct WriteStart {
  uint64_t generation = 0;  // 0, which no generation has, for a write that is never admitted
  StoragePlace place{};
  UserInfo user{};
};
WriteStart begin_write(const UserInfo& user);

// Whether the store's rows are the signed-in user's, to be shown and changed.
bool shows_rows(const Database& db);

// Whether a write that began as `start` may go on: 0, kRefused when the store is no longer the
// one it began for, is another user's, or is not to be changed, or the failure of the set-up that
// a login could not finish, which it first tries again. Call it before transaction().
int admit_write(Database& db, const WriteStart& start);

// Runs one statement that writes.
int db_utils_uptate(Database& db, const std::string& sql, const Database::Values& values = {});

// Nothing when there is no row, and also when it could not be read.
std::optional<UserInfo> db_read_userinfo(Database& db);
// The synchronisation mark: empty before the first synchronisation, or when it can't be read.
std::string db_read_cdrlasttime(Database& db);
int db_update_cdrlasttime(Database& db, std::string_view starttime);

int db_insert_cdr(Database& db, const Cdr& row);
int db_update_cdr_status(Database& db, const Cdr& row);
int db_update_all_cdr_status(Database& db);
int db_delete_cdr_by_id(Database& db, std::string_view id);
int db_delete_min_time_cdr(Database& db);

int db_read_cdr_count(Database& db);
int db_read_cdr_unread_count(Database& db, int newest);
std::vector<Cdr> db_read_cdr(Database& db, int newest);
std::optional<Cdr> db_read_cdr_by_id(Database& db, std::string_view id);
std::optional<Cdr> db_read_cdr_by_linkedid(Database& db, std::string_view linkedid);

// The latest row whose `gmtcreatetime` or `starttime` is that.
std::optional<Cdr> db_read_cdr_by_time(Database& db, std::string_view time);

// The latest row between the same two numbers with low < gmtcreatetime < high.
std::optional<Cdr> db_cdr_time_range_exist(Database& db, std::string_view srcnum,
                                           std::string_view dstnum, int64_t low, int64_t high);

// Whether an unread row has that linked id, or is a conference whose id begins with the prefix.
bool db_cdr_linkedid_isexist(Database& db, std::string_view linkedid, std::string_view prefix);

// A record of the host's, with every field terminated.
Cdr terminated(const Cdr& record);

// A field as a value to bind.
template <size_t N>
std::string value_of(const char (&field)[N]) {
  return std::string(text_of(field));
}

}  // namespace quorin
