#include "pbxclient/cdr/sync.h"

#include <atomic>

#include <quorin/utils.h>

#include "pbxclient/cdr/merge.h"
#include "pbxclient/cdr/store.h"
#include "pbxclient/control/elements.h"
#include "runtime/ending.h"
#include "runtime/log.h"
#include "session/session.h"

namespace quorin {
namespace {

enum class Source { kNotification, kSync, kFirstSync };

// Counts what may have left calls out of the store: committed logins, and notified calls that could
// not be stored.
std::atomic<uint64_t> gaps_counted{1};
// The count above when the last synchronisation that ended well began. While the two agree, every
// call since the mark has been notified and stored.
std::atomic<uint64_t> whole_since{0};

void note_synchronised(const SyncStart& start) {
  // A gap counted meanwhile makes the value stored here stale at once.
  if (start.gaps == gaps_counted.load()) whole_since.store(start.gaps);
}

bool store_is_whole(Database& db) {
  return whole_since.load() == gaps_counted.load() && !db_read_cdrlasttime(db).empty();
}

int64_t creation_time(const CallCdr& cdr, const AppSession& s) {
  QLOG_DEBUG("timestamp:%d, ztime:%d, localtimezone:%d, servertimezone:%d, daylightsavingtime:%s\n",
             static_cast<int>(utils_datetime_str_2_long(cdr.starttime)),
             static_cast<int>(int64_t{s.localtimezone} - to_int(s.servertimezone)), s.localtimezone,
             to_int(s.servertimezone), s.srvinfo.daylightsavingtime);
  const int64_t time = pbx_time_to_seconds(s, cdr.starttime);
  QLOG_DEBUG("servercdr->starttime:%s, timestamp:%d\n", cdr.starttime, static_cast<int>(time));
  return time;
}

Cdr to_row(const CallCdr& cdr, Source source, const AppSession& s) {
  Cdr row{};
  set_text(row.srcnum, cdr.srcnum);
  set_text(row.dstnum, cdr.dstnum);
  set_text(row.srcchannel, cdr.srcchannel);
  set_text(row.dstchannel, cdr.dstchannel);
  set_text(row.starttime, cdr.starttime);
  set_text(row.answertime, cdr.answertime);
  set_text(row.endtime, cdr.endtime);
  set_text(row.duration, cdr.duration);
  set_text(row.billableseconds, cdr.billableseconds);
  set_text(row.confcall, cdr.confcall);
  set_text(row.linkedid, cdr.linkedid);
  set_text(row.userfield, cdr.userfield);
  set_text(row.type, "server");
  set_text(row.curusername, s.extension);
  set_text(row.gmtcreatetime, std::to_string(creation_time(cdr, s)));

  const std::string_view disposition = cdr.disposition;
  const bool outgoing = text_of(cdr.srcnum) == s.extension;
  const bool busy = !outgoing && disposition == "BUSY";
  const bool missed = busy || disposition == "NO ANSWER";
  set_text(row.calltype, outgoing ? "callout" : missed ? "noanswer" : "answer");
  set_text(row.isread, busy || source == Source::kFirstSync ? "yes" : "no");

  // A notified call that reached no channel went to the voicemail box.
  const bool voicemail = source == Source::kNotification && text_of(cdr.dstchannel).empty() &&
                         text_of(cdr.srcnum) != "play_file";
  set_text(row.disposition, voicemail ? "VOICEMAIL" : disposition);
  return row;
}

Merge server_cdr_insert(Database& db, const CallCdr& cdr, Source source, const AppSession& s) {
  const bool notified = source == Source::kNotification;
  const Cdr row = to_row(cdr, source, s);
  QLOG_DEBUG("notifycdr:%d, info.srcnum:%s, session.srvinfo.username:%s, info.disposition:%s\n",
             notified, cdr.srcnum, s.srvinfo.username, cdr.disposition);
  QLOG_DEBUG("#cdr# check_repeat_start from server syncserver=%d\n", !notified);
  return merge_cdr(db, row, !notified);
}

}  // namespace

SyncStart begin_synchronisation() {
  const AppSession s = session().copy();
  // Before the count: a login that comes after the store's generation makes both stale.
  const WriteStart store = begin_write(user_of(s));
  return {gaps_counted.load(), store, s};
}

void forget_that_store_is_whole() {
  ++gaps_counted;
}

std::optional<Cdr> store_notified_cdr(const CallCdr& cdr, const WriteStart& start) {
  Database db;
  if (const int admitted = admit_write(db, start); admitted != 0) {
    // A call that the store should have taken is missing from it.
    if (admitted != kRefused) forget_that_store_is_whole();
    QLOG_DEBUG("No CDR updates from %s\n", cdr.starttime);
    return std::nullopt;
  }
  db.skip_disk_flushes();
  // The row is the user's of the connection's login, whomever the session names by now.
  AppSession s = session().copy();
  set_text(s.extension, text_of(start.user.username));
  Merge merge = Merge::kFailed;
  const int result = db.transaction([&] {
    merge = server_cdr_insert(db, cdr, Source::kNotification, s);
    if (merge == Merge::kFailed) return kStatementFailed;
    // Otherwise the next synchronisation would skip whatever the store lacks from before this call.
    return store_is_whole(db) ? db_update_cdrlasttime(db, cdr.starttime) : 0;
  });
  // The mark must not pass a call that is not in the store.
  if (result != 0) forget_that_store_is_whole();

  const bool changed = result == 0 && merge != Merge::kDropped;
  QLOG_DEBUG("server insert cdr ret:%d\n", changed ? 0 : -1);
  if (!changed) {
    QLOG_DEBUG("No CDR updates from %s\n", cdr.starttime);
    return std::nullopt;
  }
  const std::optional<Cdr> row = db_read_cdr_by_time(db, cdr.starttime);
  if (!row) QLOG_DEBUG("Read CDR error, Datatime:%s\n", cdr.starttime);
  return row;
}

int store_synchronised_cdrs(std::string_view text, int count, bool firstsync,
                            const SyncStart& start, Answered answered) {
  const Source source = firstsync ? Source::kFirstSync : Source::kSync;
  const AppSession& s = start.session;
  Database db;
  if (admit_write(db, start.store) != 0) return -1;
  if (count <= 0) {
    if (answered == Answered::kWell) note_synchronised(start);  // the PBX has nothing new
    return -1;
  }
  db.skip_disk_flushes();

  int handled = 0;
  std::string newest;
  const int result = db.transaction([&] {
    for (CallCdr cdr{}; handled < count && read_next(text, cdr); ++handled) {
      // A long history outlasts the exit's wait: rolled back, it is asked for again next time.
      if (exit_has_begun()) return kStoreUnavailable;
      if (server_cdr_insert(db, cdr, source, s) == Merge::kFailed) return kStatementFailed;
      if (handled == 0) newest = cdr.starttime;
    }
    // What did arrive of a cut text is kept. The mark stays, so that the rest is asked for again.
    return handled < count ? 0 : db_update_cdrlasttime(db, newest);
  });
  if (result != 0 || handled < count) return -1;
  QLOG_DEBUG("record cdrlasttime %s\n", newest.c_str());
  if (answered == Answered::kWell) note_synchronised(start);
  return 0;
}

}  // namespace quorin
