// The storage folder belongs to one process at a time. A start-up takes it with a record lock on a
// file of its own in the databases directory, which the system frees when the process ends,
// however it ends, and which a child of fork() does not inherit. Every writer of the folder asks
// holds_folder_of() first.
#pragma once

#include <string>

namespace quorin {

enum class FolderTake {
  kHeld,    // this process holds the folder now
  kNotYet,  // its lock file can't be made: each writer tries again, and writes nothing till then
  kHeldElsewhere,  // a live process holds it; this one now holds none
};

// Takes the folder that the storage path names now, and lets go of the one held before. Taking the
// folder already held keeps it.
FolderTake take_folder();

// Whether this very process holds the folder of the file at `path`, in the storage directory or
// the databases directory. Where the start-up could not make the lock file, it tries again here.
bool holds_folder_of(const std::string& path);

}  // namespace quorin
