// Storing the call records that come from the PBX.
#pragma once

#include <optional>
#include <string_view>

#include <quorin/cdr.h>
#include <quorin/records.h>

namespace quorin {

// Stores a record that the PBX pushed, and moves the synchronisation mark to it. Returns the row
// that the host is to be told of, if there is one.
std::optional<Cdr> store_notified_cdr(const CallCdr& cdr);

// Stores the first `count` records of a reply or a downloaded file, the newest first. Returns 0, or
// -1 when there are none or not all were handled; the mark moves only on 0.
int store_synchronised_cdrs(std::string_view text, int count, bool firstsync);

}  // namespace quorin
