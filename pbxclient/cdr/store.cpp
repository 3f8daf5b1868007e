#include "pbxclient/cdr/store.h"

#include <sqlite3.h>

#include <atomic>

#include <quorin/utils.h>

#include "runtime/log.h"

namespace quorin {
namespace {

// The columns of `cdr` behind its id, in the table's order. Each is as wide as its field.
template <class Row, class Visit>
void for_each_column(Row& row, Visit visit) {
  visit("srcnum", row.srcnum);
  visit("dstnum", row.dstnum);
  visit("srcchannel", row.srcchannel);
  visit("dstchannel", row.dstchannel);
  visit("starttime", row.starttime);
  visit("answertime", row.answertime);
  visit("endtime", row.endtime);
  visit("duration", row.duration);
  visit("billableseconds", row.billableseconds);
  visit("disposition", row.disposition);
  visit("confcall", row.confcall);
  visit("linkedid", row.linkedid);
  visit("isread", row.isread);
  visit("type", row.type);
  visit("calltype", row.calltype);
  visit("gmtcreatetime", row.gmtcreatetime);
  visit("curusername", row.curusername);
  visit("userfield", row.userfield);
}

int create_cdr_table(Database& db) {
  std::string sql = "CREATE TABLE IF NOT EXISTS cdr (id INTEGER PRIMARY KEY AUTOINCREMENT";
  const Cdr widths{};
  for_each_column(widths, [&](const char* name, const auto& field) {
    sql += format(", %s varchar(%zu) DEFAULT ''", name, sizeof field);
  });
  return db.execute(sql + ")");
}

int create_tables(Database& db) {
  int code = create_cdr_table(db);
  if (code == SQLITE_NOTADB) {
    db.start_over();
    code = create_cdr_table(db);
  }
  if (!db || code == SQLITE_NOTADB) return code;
  return code | db.execute(
                    "CREATE TABLE IF NOT EXISTS userinfo (sn varchar(64) DEFAULT '', "
                    "username varchar(64) DEFAULT '', cdrlasttime varchar(64) DEFAULT '')");
}

// Reads the columns of a row one after another.
struct ColumnReader {
  template <size_t N>
  void operator()(char (&field)[N]) {
    sqlite_query_column(row, next++, field, N);
  }

  void* row;
  int next = 0;
};

std::vector<Cdr> select_rows(Database& db, const std::string& clauses,
                             const Database::Values& values) {
  std::vector<Cdr> rows;
  db.for_each_row("SELECT * FROM cdr " + clauses, values, [&](void* row) {
    ColumnReader read{row};
    Cdr& cdr = rows.emplace_back();
    read(cdr.id);
    for_each_column(cdr, [&](const char* /*name*/, auto& field) { read(field); });
  });
  return rows;
}

std::optional<Cdr> select_row(Database& db, const std::string& clauses,
                              const Database::Values& values) {
  const std::vector<Cdr> rows = select_rows(db, clauses + " LIMIT 1", values);
  return rows.empty() ? std::nullopt : std::optional(rows.front());
}

int select_count(Database& db, const std::string& source) {
  char count[16] = {};
  db.for_each_row("SELECT count(*) FROM " + source, {},
                  [&](void* row) { ColumnReader{row}(count); });
  return to_int(count);
}

int db_insert_userinfo(Database& db, const UserInfo& info) {
  return db_utils_uptate(db, "INSERT INTO userinfo (sn, username, cdrlasttime) VALUES (?, ?, ?)",
                         {value_of(info.sn), value_of(info.username), value_of(info.cdrlasttime)});
}

bool same_owner(const UserInfo& one, const UserInfo& other) {
  return text_of(one.sn) == text_of(other.sn) && text_of(one.username) == text_of(other.username);
}

// Whose rows the file holds, as far as its `userinfo` row tells.
struct Owner {
  enum Kind { kUnknown, kNobody, kRow } kind = kUnknown;  // kUnknown: it could not be read
  UserInfo row{};
};

// The one row of `userinfo`, if there is one. Returns SQLite's code, as for_each_row() does.
int select_userinfo(Database& db, std::optional<UserInfo>& info) {
  info.reset();
  return db.for_each_row("SELECT sn, username, cdrlasttime FROM userinfo LIMIT 1", {},
                         [&](void* row) {
                           ColumnReader read{row};
                           info.emplace();
                           read(info->sn);
                           read(info->username);
                           read(info->cdrlasttime);
                         });
}

Owner read_owner(Database& db) {
  if (!db) return {utils_file_existed(db.path().c_str()) == 1 ? Owner::kUnknown : Owner::kNobody};
  bool has_table = false;
  if (db.for_each_row("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'userinfo'", {},
                      [&](void* /*row*/) { has_table = true; }) != SQLITE_OK) {
    return {};
  }
  if (!has_table) return {Owner::kNobody};
  std::optional<UserInfo> info;
  if (select_userinfo(db, info) != SQLITE_OK) return {};
  return info ? Owner{Owner::kRow, *info} : Owner{Owner::kNobody};
}

// What the library knows of the store beyond its `userinfo` row. Guarded by dbmutex. It is of one
// file: the host may move the storage elsewhere, and another file's owner is not known until a
// start-up or a login reads it.
struct Ownership {
  std::string path;
  UserInfo owner{};         // whose rows these are: the user of the last login, or the file's row
  bool shown = false;       // false while it may hold another user's rows
  bool unfinished = false;  // a login found no owner there, and could not write its own row
};

Ownership& ownership() {
  static auto& known = *new Ownership;
  return known;
}

// Changed only under dbmutex; writes read it at their start.
std::atomic<uint64_t> current_generation{1};

// As a fresh process would know the store: by what its file tells.
void begin_generation(const Database& db, const Owner& owner) {
  ++current_generation;
  ownership() = {db.path(), owner.kind == Owner::kRow ? owner.row : UserInfo{}, true, false};
}

// The one place where a login changes what is known of the store. Writes that began before it go
// on only if the store stays the rows of the user that it was shown as before.
void settle(const Database& db, const UserInfo& user, LoginMade made) {
  Ownership& known = ownership();
  const bool left_as_it_was = made == LoginMade::kKept || made == LoginMade::kUnfinished;
  if (!(left_as_it_was && shows_rows(db) && same_owner(known.owner, user))) ++current_generation;
  known = {db.path(), user, made != LoginMade::kShownEmpty, made == LoginMade::kUnfinished};
}

// A field that one side does not know yet does not tell them apart.
bool may_be_the_same(std::string_view one, std::string_view other) {
  return one.empty() || other.empty() || one == other;
}

// Rows written before any login go to the first user who signs in.
bool writes_for_owner(const UserInfo& owner, const UserInfo& writer) {
  return may_be_the_same(text_of(owner.sn), text_of(writer.sn)) &&
         may_be_the_same(text_of(owner.username), text_of(writer.username));
}

// Writes the tables and the owner's row, unless both are there.
int set_up(Database& db, const UserInfo& owner) {
  if (const int code = create_tables(db); code != 0) return code;
  std::optional<UserInfo> info;
  if (const int code = select_userinfo(db, info); code != SQLITE_OK) return code;
  return info ? 0 : db_insert_userinfo(db, owner);
}

// A page that a power cut tore makes every later statement fail, so the file is of no more use.
// A store that is only busy or locked is left alone, and so is one that could not be checked.
bool is_damaged(Database& db) {
  std::vector<std::string> answer;
  const int code = db.for_each_row("PRAGMA quick_check", {}, [&](void* row) {
    char text[256] = {};
    ColumnReader{row}(text);
    answer.emplace_back(text);
  });
  switch (code & 0xff) {
    case SQLITE_OK:
      return answer != std::vector<std::string>{"ok"};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return true;
    default:
      return false;
  }
}

// The file that a write or a login began in, and no other, however the host moves the storage.
bool in_file(const Database& db, const StoragePlace& place) {
  return place.path == db.path() && place.moves == db.storage_moves();
}

// Whether a login may change the store: 0, kRefused, or kStoreUnavailable once the exit has begun.
int admit_login(const Database& db, const UserInfo& user, const LoginStart& login) {
  if (login.cancelled()) return kRefused;
  if (!db.locked()) return kStoreUnavailable;
  if (in_file(db, login.place)) return 0;
  // The storage moved under a login that still counts: the rows there are not to be shown to its
  // user, nor emptied for them.
  settle(db, user, LoginMade::kShownEmpty);
  return kRefused;
}

}  // namespace

Cdr terminated(const Cdr& record) {
  Cdr row = record;
  set_text(row.id, text_of(row.id));
  for_each_column(row, [](const char* /*name*/, auto& field) { set_text(field, text_of(field)); });
  return row;
}

int db_cdr_create() {
  Database db;
  if (!db.locked()) return kStoreUnavailable;
  if (db && is_damaged(db)) {
    QLOG_ERROR("the call-record store is damaged, and starts over\n");
    db.start_over();
  }
  const int result = create_tables(db);
  // So that the first login of the user whose rows these are leaves the writes begun before it.
  begin_generation(db, read_owner(db));
  return result;
}

int cdr_init(const UserInfo& info, std::string_view resetappdata, const LoginStart& login) {
  Database db(StoreWait{.gives_up = login.cancelled});
  if (const int admitted = admit_login(db, info, login); admitted != 0) return admitted;
  const Owner old = read_owner(db);
  // A logout while the store was being read leaves it as the user before had it.
  if (login.cancelled()) return kRefused;
  if (old.kind == Owner::kUnknown) {
    QLOG_ERROR("cdr init, the store's user can't be read, so it is shown as empty\n");
    settle(db, info, LoginMade::kShownEmpty);
    return db ? kStatementFailed : kStoreUnavailable;
  }
  if (old.kind == Owner::kNobody) {
    // Nobody else's rows can be there. Should the storage take nothing now, the first write that
    // it takes finishes the set-up, so that the next user can tell whose the rows are.
    const int result = set_up(db, info);
    if (result != 0 && login.cancelled()) return kRefused;
    settle(db, info, result == 0 ? LoginMade::kKept : LoginMade::kUnfinished);
    return result;
  }

  QLOG_DEBUG(
      "cdr init, oldinfo->sn:%s, info->sn:%s, oldinfo->username:%s, info->username:%s, "
      "srvreset:%s\n",
      old.row.sn, info.sn, old.row.username, info.username, std::string(resetappdata).c_str());
  const bool same = same_owner(old.row, info);
  if (same && resetappdata != "yes") {
    settle(db, info, LoginMade::kKept);
    return 0;
  }
  const int result = db.transaction([&] {
    // Asked again under the write lock, which may have been waited for: from here on the logout
    // waits for this login to end.
    if (login.cancelled()) return kRefused;
    const int emptied = db_utils_uptate(db, "DELETE FROM cdr; DELETE FROM userinfo");
    return emptied != 0 ? emptied : db_insert_userinfo(db, info);
  });
  if (result != 0 && login.cancelled()) return kRefused;
  // A reset that failed leaves the user's own rows the user's.
  settle(db, info,
         result == 0 ? LoginMade::kEmptied
         : same      ? LoginMade::kKept
                     : LoginMade::kShownEmpty);
  return result;
}

void cdr_keep(const UserInfo& info, const LoginStart& login) {
  Database db(StoreWait{.gives_up = login.cancelled});
  if (admit_login(db, info, login) != 0) return;
  const Owner old = read_owner(db);
  if (login.cancelled()) return;
  // Such a login never makes a store its own: the next user could not tell its rows from theirs.
  const bool own = old.kind == Owner::kRow && same_owner(old.row, info);
  settle(db, info, own ? LoginMade::kKept : LoginMade::kShownEmpty);
}

UserInfo user_of(const AppSession& s) {
  UserInfo user{};
  set_text(user.sn, text_of(s.srvinfo.sn));
  set_text(user.username, text_of(s.extension));
  return user;
}

WriteStart begin_write(const UserInfo& user) {
  return {current_generation.load(), storage_place(StoredFile::kCallStore), user};
}

bool shows_rows(const Database& db) {
  const Ownership& known = ownership();
  return db.locked() && known.path == db.path() && known.shown;
}

int admit_write(Database& db, const WriteStart& start) {
  if (!db) return kStoreUnavailable;
  Ownership& known = ownership();
  if (!in_file(db, start.place) || start.generation != current_generation.load() ||
      !shows_rows(db) || !writes_for_owner(known.owner, start.user)) {
    return kRefused;
  }
  if (!known.unfinished) return 0;
  const int result = set_up(db, known.owner);
  if (result != 0) return kStatementFailed;
  known.unfinished = false;
  return 0;
}

int db_utils_uptate(Database& db, const std::string& sql, const Database::Values& values) {
  if (!db) return kStoreUnavailable;
  return db.execute(sql, values) == SQLITE_OK ? 0 : kStatementFailed;
}

std::optional<UserInfo> db_read_userinfo(Database& db) {
  std::optional<UserInfo> info;
  select_userinfo(db, info);
  return info;
}

std::string db_read_cdrlasttime(Database& db) {
  const std::optional<UserInfo> info = db_read_userinfo(db);
  return info ? std::string(text_of(info->cdrlasttime)) : "";
}

int db_update_cdrlasttime(Database& db, std::string_view starttime) {
  return db_utils_uptate(db, "UPDATE userinfo SET cdrlasttime = ?", {std::string(starttime)});
}

int db_insert_cdr(Database& db, const Cdr& row) {
  std::string names = "id";
  std::string markers = "NULL";
  Database::Values values;
  for_each_column(row, [&](const char* name, const auto& field) {
    names.append(", ").append(name);
    markers += ", ?";
    values.push_back(value_of(field));
  });
  return db_utils_uptate(db, "INSERT INTO cdr (" + names + ") VALUES (" + markers + ")", values);
}

int db_update_cdr_status(Database& db, const Cdr& row) {
  return db_utils_uptate(
      db,
      "UPDATE cdr SET billableseconds = ?, isread = ?, calltype = ?, linkedid = ?, "
      "dstnum = coalesce(nullif(?, ''), dstnum) WHERE id = ?",
      {value_of(row.billableseconds), value_of(row.isread), value_of(row.calltype),
       value_of(row.linkedid), value_of(row.dstnum), value_of(row.id)});
}

int db_update_all_cdr_status(Database& db) {
  return db_utils_uptate(db, "UPDATE cdr SET isread = 'yes'");
}

int db_delete_cdr_by_id(Database& db, std::string_view id) {
  return db_utils_uptate(db, "DELETE FROM cdr WHERE id = ?", {std::string(id)});
}

int db_delete_min_time_cdr(Database& db) {
  return db_utils_uptate(
      db, "DELETE FROM cdr WHERE gmtcreatetime = (SELECT min(gmtcreatetime) FROM cdr)");
}

int db_read_cdr_count(Database& db) {
  return select_count(db, "cdr");
}

int db_read_cdr_unread_count(Database& db, int newest) {
  return select_count(
      db, format("(SELECT calltype, isread FROM cdr ORDER BY gmtcreatetime DESC LIMIT %d) "
                 "WHERE calltype = 'noanswer' AND isread = 'no'",
                 newest));
}

std::vector<Cdr> db_read_cdr(Database& db, int newest) {
  return select_rows(db, format("ORDER BY gmtcreatetime DESC LIMIT %d", newest), {});
}

std::optional<Cdr> db_read_cdr_by_id(Database& db, std::string_view id) {
  return select_row(db, "WHERE id = ?", {std::string(id)});
}

std::optional<Cdr> db_read_cdr_by_linkedid(Database& db, std::string_view linkedid) {
  return select_row(db, "WHERE linkedid = ? ORDER BY id", {std::string(linkedid)});
}

std::optional<Cdr> db_read_cdr_by_time(Database& db, std::string_view time) {
  return select_row(db, "WHERE ? IN (gmtcreatetime, starttime) ORDER BY id DESC",
                    {std::string(time)});
}

std::optional<Cdr> db_cdr_time_range_exist(Database& db, std::string_view srcnum,
                                           std::string_view dstnum, int64_t low, int64_t high) {
  if (low == 0 || high == 0) return std::nullopt;
  return select_row(
      db,
      "WHERE srcnum = ? AND dstnum = ? AND gmtcreatetime > ? AND gmtcreatetime < ? ORDER BY id "
      "DESC",
      {std::string(srcnum), std::string(dstnum), std::to_string(low), std::to_string(high)});
}

bool db_cdr_linkedid_isexist(Database& db, std::string_view linkedid, std::string_view prefix) {
  // Not LIKE, to which a % or _ in the prefix would be a wildcard.
  return select_row(db,
                    "WHERE isread = 'no' AND (linkedid = ?1 OR "
                    "(substr(linkedid, 1, length(?2)) = ?2 AND confcall = 'Conference'))",
                    {std::string(linkedid), std::string(prefix)})
      .has_value();
}

}  // namespace quorin
