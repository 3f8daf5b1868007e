#include "pbxclient/cdr/store.h"

#include <sqlite3.h>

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

int make_store_of(Database& db, const UserInfo& info, std::string_view resetappdata) {
  const std::optional<UserInfo> old = db_read_userinfo(db);
  if (!old) {
    create_tables(db);
    return db_insert_userinfo(db, info);
  }

  QLOG_DEBUG(
      "cdr init, oldinfo->sn:%s, info->sn:%s, oldinfo->username:%s, info->username:%s, "
      "srvreset:%s\n",
      old->sn, info.sn, old->username, info.username, std::string(resetappdata).c_str());
  if (same_owner(*old, info) && resetappdata != "yes") return 0;
  return db.transaction([&] {
    const int emptied = db_utils_uptate(db, "DELETE FROM cdr; DELETE FROM userinfo");
    return emptied != 0 ? emptied : db_insert_userinfo(db, info);
  });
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
  return create_tables(db);
}

int cdr_init(const UserInfo& info, std::string_view resetappdata) {
  Database db;
  const int result = make_store_of(db, info, resetappdata);
  db.set_holds_signed_in_users(result == 0);
  return result;
}

void cdr_keep(const UserInfo& info) {
  Database db;
  const std::optional<UserInfo> old = db_read_userinfo(db);
  db.set_holds_signed_in_users(!old || same_owner(*old, info));
}

int db_utils_uptate(Database& db, const std::string& sql, const Database::Values& values) {
  if (!db) return kStoreUnavailable;
  return db.execute(sql, values) == SQLITE_OK ? 0 : kStatementFailed;
}

std::optional<UserInfo> db_read_userinfo(Database& db) {
  std::optional<UserInfo> info;
  db.for_each_row("SELECT sn, username, cdrlasttime FROM userinfo LIMIT 1", {}, [&](void* row) {
    ColumnReader read{row};
    info.emplace();
    read(info->sn);
    read(info->username);
    read(info->cdrlasttime);
  });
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
