// Fetching the user's call records from the PBX.
#include <quorin/cdr.h>

#include "pbxclient/cdr/store.h"
#include "pbxclient/cdr/sync.h"
#include "pbxclient/features/calls.h"
#include "pbxclient/features/download.h"
#include "session/session.h"

namespace quorin {
namespace {

std::string synchronisation_mark() {
  Database db;
  return db_read_cdrlasttime(db);
}

int fetch_whole_history(const SyncStart& start) {
  const std::optional<std::string> text = fetch_bulk_file(BulkFile::kCallRecords);
  if (!text) return -1;
  const int count = to_int(between(*text, "<Total>", "</Total>").value_or(""));
  return store_synchronised_cdrs(*text, count, true, start);
}

int fetch_records_since(std::string_view mark, const SyncStart& start) {
  const Exchange exchange = call_pbx(SYNC_CALL_CDR, Body::wrapped("lastdate", mark));
  if (!exchange.answered()) return exchange.code;
  // The count alone decides the result, but only a success tells that nothing is missing.
  const Answered answered = exchange.accepted() ? Answered::kWell : Answered::kOtherwise;
  return store_synchronised_cdrs(exchange.reply.data, to_int(exchange.reply.cnt), mark.empty(),
                                 start, answered);
}

}  // namespace
}  // namespace quorin

using namespace quorin;

int pbxapp_sync_call_cdr() try {
  const SyncStart start = begin_synchronisation();
  const std::string mark = synchronisation_mark();
  const bool offers_file = text_of(session().copy().srvinfo.apiversion) == "v1";
  return mark.empty() && offers_file ? fetch_whole_history(start)
                                     : fetch_records_since(mark, start);
} catch (...) {
  return -1;
}
