// The host's own access to the call-record store.
#include <algorithm>

#include <quorin/cdr.h>

#include "pbxclient/cdr/merge.h"
#include "pbxclient/cdr/store.h"
#include "runtime/log.h"
#include "session/session.h"

namespace quorin {
namespace {

constexpr int kRowsShown = 100;

template <size_t N>
void fill_if_empty(char (&field)[N], std::string_view text) {
  if (text_of(field).empty()) set_text(field, text);
}

// Fills what the host left out of an update with what the row has.
void complete_status(Cdr& record, const Cdr& stored) {
  fill_if_empty(record.id, stored.id);
  fill_if_empty(record.calltype, stored.calltype);
  fill_if_empty(record.billableseconds, stored.billableseconds);
  fill_if_empty(record.linkedid, stored.linkedid);
  fill_if_empty(record.isread, stored.isread);
  fill_if_empty(record.isread, "yes");
}

// What a change gives where the store has none of the signed-in user's rows.
int nothing_to_change(const Database& db) {
  return db ? 0 : kStoreUnavailable;
}

// Writes the host's update, completed from the stored row. `how` is for the log.
int update_status(Database& db, Cdr& record, const Cdr& stored, const char* how) {
  complete_status(record, stored);
  const Cdr row = terminated(record);
  QLOG_DEBUG(
      "update cdr%s cdr->id:%s, cdr->calltype:%s, cdr->billableseconds:%s, cdr->linkedid:%s, "
      "cdr->isread:%s\n",
      how, row.id, row.calltype, row.billableseconds, row.linkedid, row.isread);
  return db_update_cdr_status(db, row);
}

// The stored row, if the record became a new one.
std::optional<Cdr> insert_local(const Cdr& row, const WriteStart& start) {
  QLOG_DEBUG("#cdr# check_repeat_start from local.\n");
  Database db(kHostCall);
  if (admit_write(db, start) != 0) return std::nullopt;
  db.skip_disk_flushes();
  Merge merge = Merge::kFailed;
  const int result =
      db.transaction([&] { return transaction_result(merge = merge_cdr(db, row, false)); });
  if (result != 0 || merge != Merge::kNewRow) return std::nullopt;

  const std::optional<Cdr> stored = db_read_cdr_by_time(db, row.gmtcreatetime);
  QLOG_DEBUG("#cdr# db_read_cdr_by_time result=%d\n", stored ? 0 : kStatementFailed);
  return stored;
}

}  // namespace
}  // namespace quorin

using namespace quorin;

// While the store holds another user's rows, these see it as empty, and add or change nothing.

Cdr* pbxapp_cdr_insert(Cdr* record) try {
  if (record == nullptr) {
    QLOG_ERROR("cdr insert param is illegal\n");
    return nullptr;
  }
  // The row names the user for whom it is admitted, read in one go with the PBX it is of.
  const WriteStart start = begin_write(session().with([](AppSession& s) { return user_of(s); }));
  if (const std::string_view extension = text_of(start.user.username); !extension.empty()) {
    set_text(record->curusername, extension);
  }
  fill_if_empty(record->dstnum, text_of(record->curusername));

  const Cdr row = terminated(*record);
  if (const std::optional<Cdr> stored = insert_local(row, start)) {
    return allocate_copy(*stored).release();
  }
  QLOG_DEBUG(
      "cdr is not updated, so there is no need to notify app to update, and gmtcreatime:%s\n",
      row.gmtcreatetime);
  return nullptr;
} catch (...) {
  return nullptr;
}

int pbxapp_update_cdr_status(Cdr* record, int all) try {
  Database db(kHostCall);
  const bool ours = shows_rows(db);
  if (record == nullptr || all == 1) {
    QLOG_DEBUG("#cdr# update all cdr isread\n");
    return ours ? db_update_all_cdr_status(db) : nothing_to_change(db);
  }
  const std::optional<Cdr> stored =
      ours ? db_read_cdr_by_id(db, text_of(record->id)) : std::nullopt;
  return stored ? update_status(db, *record, *stored, "") : -1;
} catch (...) {
  return -1;
}

int pbxapp_update_cdr_status_by_linkedid(Cdr* record) try {
  if (record == nullptr) return -1;
  Database db(kHostCall);
  const std::optional<Cdr> stored =
      shows_rows(db) ? db_read_cdr_by_linkedid(db, text_of(record->linkedid)) : std::nullopt;
  return stored ? update_status(db, *record, *stored, " by linkedid,") : -1;
} catch (...) {
  return -1;
}

int pbxapp_delete_cdr(const char* ids) try {
  if (ids == nullptr) return -1;
  const std::vector<std::string_view> list = split(ids, ',');
  if (list.empty()) return 0;
  Database db(kHostCall);
  if (!shows_rows(db)) return nothing_to_change(db);
  return db.transaction([&] {
    const auto deleted = [&](std::string_view id) { return db_delete_cdr_by_id(db, id) == 0; };
    return std::all_of(list.begin(), list.end(), deleted) ? 0 : kStatementFailed;
  });
} catch (...) {
  return -1;
}

Cdr* pbxapp_cdr_read(int* count) try {
  if (count == nullptr) return nullptr;
  *count = 0;
  Database db(kHostCall);
  const std::vector<Cdr> rows = shows_rows(db) ? db_read_cdr(db, kRowsShown) : std::vector<Cdr>();
  QLOG_DEBUG("#cdr# db_read_cdr total:%d\n", static_cast<int>(rows.size()));

  HostPtr<Cdr> array = rows.empty() ? nullptr : allocate<Cdr>(rows.size());
  if (!array) return nullptr;
  std::copy(rows.begin(), rows.end(), array.get());
  *count = static_cast<int>(rows.size());
  return array.release();
} catch (...) {
  return nullptr;
}

int pbxapp_cdr_unread_count() try {
  Database db(kHostCall);
  const int count = shows_rows(db) ? db_read_cdr_unread_count(db, kRowsShown) : 0;
  QLOG_DEBUG("#cdr# pbxapp_cdr_unread_count unreadcnt:%d\n", count);
  return count;
} catch (...) {
  return 0;
}

int pbxapp_cdr_linkedid_isexist(const char* linkedid) try {
  constexpr size_t kMaxPrefixLength = 63;
  constexpr int kNoSuchRow = -2;
  if (linkedid == nullptr) return -1;
  const std::string_view id = linkedid;
  Database db(kHostCall);
  if (!db) return kStoreUnavailable;
  const std::string_view prefix = id.substr(0, std::min(id.find('.'), kMaxPrefixLength));
  return shows_rows(db) && db_cdr_linkedid_isexist(db, id, prefix) ? 0 : kNoSuchRow;
} catch (...) {
  return -1;
}
