// The two lists that a PBX can hand over as one encrypted file instead of in replies.
#pragma once

#include <optional>
#include <string>

namespace quorin {

enum class BulkFile { kCallRecords, kContacts };

// Has the PBX prepare the file, downloads it from the PBX or the relay, and returns its decrypted
// text. Blocks for each of those steps. The file in the storage directory is gone afterwards.
// Nothing for a file that was cut short, or once the login that the fetch began under is over.
std::optional<std::string> fetch_bulk_file(BulkFile kind);

// Removes the files that a download left when its process was killed: the next download of the
// kind may never come. One under way in this process is left to remove its own.
void remove_unfinished_downloads();

}  // namespace quorin
