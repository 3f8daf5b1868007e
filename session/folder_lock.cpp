#include "session/folder_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "runtime/descriptor.h"
#include "runtime/log.h"
#include "runtime/platform.h"
#include "session/paths.h"

namespace quorin {
namespace {

// The folder of this process. A record lock belongs to the process and the file, and closing any
// descriptor of that file in the process lets it go: so only this code ever opens the lock file,
// and it never opens a second descriptor of the file that it holds. Guarded by hold_mutex(), under
// which only the log's lock is taken.
struct Hold {
  std::string storage;    // the two directories of the folder
  std::string databases;  // with the lock file
  Descriptor lock;        // none while the lock file could not be made
  pid_t holder = 0;       // the process that took it; a child of fork() holds nothing
};

std::mutex& hold_mutex() {
  static auto& mutex = *new std::mutex;
  return mutex;
}

Hold& hold() {
  static auto& held = *new Hold;
  return held;
}

std::string directory_of(const std::string& path) {
  return path.substr(0, path.rfind('/'));
}

// A write lock on the whole file, without waiting. ENOLCK and the like come from a file system that
// keeps no locks; there the folder is as much this process's as it can be.
enum class Locked { kYes, kByAnother };
Locked lock_file(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &whole) == 0) return Locked::kYes;
  if (errno == EAGAIN || errno == EACCES) return Locked::kByAnother;
  QLOG_WARNING("the storage folder can't be locked here, errno %d\n", errno);
  return Locked::kYes;
}

bool same_file(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Takes the lock file of `held`'s folder, whose lock is not held yet. Under hold_mutex().
FolderTake lock_folder_locked(Hold& held, const std::string& lock_path) {
  Descriptor file(retry_interrupted([&] {
    return open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  }));
  struct stat status {};
  if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    QLOG_WARNING("can not make %s, errno %d\n", lock_path.c_str(), errno);
    return FolderTake::kNotYet;
  }
  if (lock_file(file.get()) == Locked::kByAnother) return FolderTake::kHeldElsewhere;
  held.lock = std::move(file);
  return FolderTake::kHeld;
}

}  // namespace

FolderTake take_folder() {
  const std::string lock_path = path_of(StoredFile::kFolderLock);
  const std::string log_path = path_of(StoredFile::kLog);
  const FolderTake taken = [&] {
    const std::lock_guard lock(hold_mutex());
    Hold& held = hold();
    const bool ours = held.holder == getpid();
    if (ours && held.lock && same_file(held.lock.get(), lock_path)) {
      // The same folder again, by whatever path. Locking anew also takes back a lock that a stray
      // close of the file may have dropped.
      if (lock_file(held.lock.get()) == Locked::kYes) return FolderTake::kHeld;
    }
    Hold next{directory_of(log_path), directory_of(lock_path), {}, getpid()};
    const FolderTake result = lock_folder_locked(next, lock_path);
    // The folder before is free for another process from here on, whichever way this went.
    held = result == FolderTake::kHeldElsewhere ? Hold{} : std::move(next);
    return result;
  }();
  // The log is the folder's too: the holder's is not this process's to write or to rotate. Without
  // a storage path there is no log, as before any path is set.
  const bool logs = taken != FolderTake::kHeldElsewhere && !directory_of(log_path).empty();
  set_log_path(logs ? log_path : "");
  return taken;
}

bool holds_folder_of(const std::string& path) {
  const std::string directory = directory_of(path);
  const std::lock_guard lock(hold_mutex());
  Hold& held = hold();
  if (held.holder != getpid() || (directory != held.storage && directory != held.databases)) {
    return false;
  }
  if (!held.lock) {
    return lock_folder_locked(
               held, held.databases + "/" + std::string(name_of(StoredFile::kFolderLock))) ==
           FolderTake::kHeld;
  }
  return lock_file(held.lock.get()) == Locked::kYes;
}

}  // namespace quorin
