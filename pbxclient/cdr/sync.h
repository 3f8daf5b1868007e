// Storing the call records that come from the PBX.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <quorin/cdr.h>
#include <quorin/records.h>

#include "pbxclient/cdr/store.h"
#include "session/session.h"

namespace quorin {

// Where a synchronisation began: one that a login, or a lost notification, overtook does not count
// as having brought the store up to date, and one whose store has since changed hands, or moved,
// stores nothing. Taken before the PBX is asked for anything.
struct SyncStart {
  uint64_t gaps;
  WriteStart store;
  AppSession session;  // whose records they are
};
SyncStart begin_synchronisation();

// Until a synchronisation has ended well, the store may lack calls. A committed login calls it: the
// calls made while nobody was signed in were never notified.
void forget_that_store_is_whole();

// Stores a record that the PBX pushed on a connection whose login gave it `start`, for the user of
// that login. The synchronisation mark moves to it only while the store is known to hold every call
// before it. Returns the row that the host is to be told of, if there is one.
std::optional<Cdr> store_notified_cdr(const CallCdr& cdr, const WriteStart& start);

// How the PBX answered. Only an answer that it gave as a success tells that nothing is missing.
enum class Answered { kWell, kOtherwise };

// Stores the first `count` records of a reply or a downloaded file, the newest first. Returns 0, or
// -1 when there are none, not all were handled, the store is no longer the one that the
// synchronisation began for, or the exit began meanwhile; the mark moves only on 0.
int store_synchronised_cdrs(std::string_view text, int count, bool firstsync,
                            const SyncStart& start, Answered answered = Answered::kWell);

}  // namespace quorin
