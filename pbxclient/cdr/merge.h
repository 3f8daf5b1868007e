// One call reaches us several times: from the host, in notifications and in synchronisations. These
// rules make one row of it. Run them inside a transaction, so that the decision and the write are
// one.
#pragma once

#include <quorin/cdr.h>

#include "pbxclient/cdr/database.h"

namespace quorin {

// The numbers appear in the log.
enum class Merge { kFailed = kStatementFailed, kDropped = -1, kNewRow = 0, kUpdatedRow = 1 };

// Inserts the row, lets it update a stored one, or drops it. `syncserver` is true for a record of a
// synchronisation, which never corrects a call that is stored as answered.
Merge merge_cdr(Database& db, const Cdr& row, bool syncserver);

// What a transaction's work returns for that outcome.
inline int transaction_result(Merge merge) {
  return merge == Merge::kFailed ? kStatementFailed : 0;
}

}  // namespace quorin
