/*
 * Decides whether an arriving record updates a stored row, is dropped or becomes a new row, and
 * carries that out. A stored row with the same linked id settles the matter; without one, a record
 * whose type is not "local" is compared with a row between the same numbers at a close time.
 * Updates are written while deciding, whereas an insert waits for the decision and may first
 * delete the oldest rows.
 */
#include "pbxclient/cdr/merge.h"

#include <algorithm>

#include "pbxclient/cdr/store.h"
#include "runtime/log.h"

namespace quorin {
namespace {

constexpr int kRowLimit = 200;  // before an insert, so the table holds one more
// Both bounds are exclusive: a record at 1700000000 can match rows from 1699999991 to 1700000009.
constexpr int64_t kNearSeconds = 10;

bool was_billed(const Cdr& row) {
  return to_int(text_of(row.billableseconds)) > 0;
}

bool is_answered(const Cdr& row) {
  return text_of(row.calltype) == "answer";
}

// A result of 0 means that the statement ran, not that it changed a row.
Merge updated(int result) {
  return result == 0 ? Merge::kUpdatedRow : Merge::kFailed;
}

// `stored` is the first row of the same call.
Merge merge_with_linked(Database& db, const Cdr& row, const Cdr& stored, bool syncserver) {
  QLOG_DEBUG("#cdr# find linkedid:%s, calltype:%s\n", stored.linkedid, stored.calltype);
  if (text_of(row.starttime).empty()) {
    QLOG_DEBUG("Misscall calls already exist\n");
    return Merge::kDropped;
  }
  // A billed record turns a stored call that isn't answered into its own version, even in a
  // synchronisation: 42 seconds replace a stored "noanswer". The update goes by linked id, so it
  // reaches every row of the call, not just `stored`.
  if (was_billed(row) && !is_answered(stored)) {
    return updated(db_utils_uptate(
        db,
        "UPDATE cdr SET starttime = ?, billableseconds = ?, disposition = ?, calltype = ?, "
        "userfield = ? WHERE linkedid = ?",
        {value_of(row.starttime), value_of(row.billableseconds), value_of(row.disposition),
         value_of(row.calltype), value_of(row.userfield), value_of(row.linkedid)}));
  }
  // A billed record gets here only if `stored` is answered, so disposition and calltype are left
  // alone.
  if (was_billed(row) && text_of(row.disposition) == "ANSWERED" && !syncserver) {
    return updated(db_utils_uptate(
        db, "UPDATE cdr SET starttime = ?, billableseconds = ?, userfield = ? WHERE linkedid = ?",
        {value_of(row.starttime), value_of(row.billableseconds), value_of(row.userfield),
         value_of(row.linkedid)}));
  }
  QLOG_DEBUG("ignore cdr, not update\n");
  return Merge::kDropped;
}

// `near` is between the same numbers at about the same time.
bool replaces_near_row(const Cdr& row, const Cdr& near) {
  // Between different numbers the stored row's state decides; when both numbers are equal, only
  // the new record's billed seconds count.
  if (text_of(row.srcnum) != text_of(row.dstnum)) {
    QLOG_DEBUG("repeat cdr check, cdr->starttime:%s, calltype:%s\n", row.starttime, near.calltype);
    return !text_of(row.starttime).empty() && !is_answered(near);
  }
  QLOG_DEBUG("repeat cdr check, cdr->billableseconds:%s, cdr->billableseconds:%s\n",
             row.billableseconds, row.billableseconds);
  if (!was_billed(row)) QLOG_DEBUG("not repeat, need to insert\n");
  return was_billed(row);
}

Merge merge_with_near(Database& db, const Cdr& row) {
  // Clamping keeps the subtraction and addition below from overflowing.
  const int64_t time = std::clamp(to_int64(text_of(row.gmtcreatetime)), INT64_MIN + kNearSeconds,
                                  INT64_MAX - kNearSeconds);
  const std::optional<Cdr> near = db_cdr_time_range_exist(
      db, text_of(row.srcnum), text_of(row.dstnum), time - kNearSeconds, time + kNearSeconds);
  if (!near || !replaces_near_row(row, *near)) return Merge::kNewRow;
  // Writing the linked id lets later records of this call find the row through
  // merge_with_linked().
  return updated(db_utils_uptate(
      db,
      "UPDATE cdr SET starttime = ?, billableseconds = ?, disposition = ?, calltype = ?, "
      "userfield = ?, linkedid = ? WHERE id = ?",
      {value_of(row.starttime), value_of(row.billableseconds), value_of(row.disposition),
       value_of(row.calltype), value_of(row.userfield), value_of(row.linkedid),
       value_of(near->id)}));
}

// Makes the update, if that is the outcome, but leaves a new row to the caller.
Merge ignore_repeat_cdr(Database& db, const Cdr& row, bool syncserver) {
  if (text_of(row.disposition) == "VOICEMAIL") {
    QLOG_DEBUG("#cdr# voicemail ignore.\n");
    return Merge::kDropped;
  }
  QLOG_DEBUG(
      "#cdr# ignore_repeat_cdr linkedid=%s,starttime=%s,gmtcreatetime=%s,srcnum=%s,dstnum=%s,"
      "billableseconds=%s,calltype=%s,type=%s\n",
      row.linkedid, row.starttime, row.gmtcreatetime, row.srcnum, row.dstnum, row.billableseconds,
      row.calltype, row.type);

  // Rows without a linked id store an empty string, so searching for an empty one would match
  // unrelated calls.
  if (const std::string_view linkedid = text_of(row.linkedid); !linkedid.empty()) {
    if (const auto stored = db_read_cdr_by_linkedid(db, linkedid)) {
      return merge_with_linked(db, row, *stored, syncserver);
    }
  }
  return text_of(row.type) == "local" ? Merge::kNewRow : merge_with_near(db, row);
}

int cdr_real_insert(Database& db, const Cdr& row) {
  // With 200 rows nothing is deleted and the insert makes 201; at 201 the oldest go first,
  // including all that tie for the lowest gmtcreatetime.
  if (const int total = db_read_cdr_count(db); total > kRowLimit) {
    QLOG_DEBUG("#cdr# cdr total:%d\n", total);
    // A failed statement may have ended the transaction, and the insert must not run outside it.
    if (const int result = db_delete_min_time_cdr(db); result != 0) return result;
  }
  return db_insert_cdr(db, row);
}

}  // namespace

Merge merge_cdr(Database& db, const Cdr& row, bool syncserver) {
  const Merge merge = ignore_repeat_cdr(db, row, syncserver);
  QLOG_DEBUG("#cdr# check_repeat_end ignoreret=%d\n", static_cast<int>(merge));
  if (merge != Merge::kNewRow) return merge;

  // Until this succeeds, kNewRow is only a decision; a failed deletion or insert turns it into
  // kFailed.
  const int result = cdr_real_insert(db, row);
  QLOG_DEBUG("#cdr# insert ret=%d\n", result);
  return result == 0 ? Merge::kNewRow : Merge::kFailed;
}

}  // namespace quorin
