// storage_writer DIRECTORY N: saves logins and stores call records, counting up from the newest
// record that it finds, and is killed just before its nth change to a file. It prints each number
// that is stored in both places.
// storage_writer DIRECTORY N migrate: starts up with the migration of an older release's session
// file, killed in the same way; it exits with 0 if the start-up made fewer changes than that.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <quorin/log.h>
#include <quorin/pbxapp.h>

#include "tests/support/host.h"

namespace {

int changes_left = 0;

void count_change() {
  if (--changes_left == 0) raise(SIGKILL);
}

}  // namespace

// The library and SQLite get these in place of the C library's.
#pragma GCC visibility push(default)
extern "C" {

ssize_t write(int fd, const void* bytes, size_t size) {
  count_change();
  return syscall(SYS_write, fd, bytes, size);
}

ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t offset) {
  count_change();
  return syscall(SYS_pwrite64, fd, bytes, size, offset);
}

int rename(const char* from, const char* to) noexcept {
  count_change();
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int unlink(const char* path) noexcept {
  count_change();
  return unlinkat(AT_FDCWD, path, 0);
}
}
#pragma GCC visibility pop

int main(int argc, char** argv) {
  using quorin::test::Result;
  if (argc != 3 && argc != 4) return 2;
  pbxapp_set_storage_path(argv[1]);
  const AppInfo app = quorin::test::Host::app_info();
  changes_left = std::atoi(argv[2]);
  if (argc == 4) {
    UpgradeInfo upgrade{};
    std::snprintf(upgrade.devicemark, sizeof upgrade.devicemark, "%s", app.devicemark);
    return pbxapp_init_app_info(&app, &upgrade) == 0 ? 0 : 3;
  }
  pbxapp_init_app_info(&app, nullptr);
  log_init(0);

  int count = 0;
  const Result<Cdr> rows(pbxapp_cdr_read(&count));
  const int newest = rows ? std::atoi(rows->linkedid) : 0;
  for (int number = newest + 1; number < newest + 100; ++number) {
    pbxapp_init_login_info(nullptr, "127.0.0.1", 1, "", 0, "1001", std::to_string(number).c_str());
    Cdr record{.type = "local"};
    std::snprintf(record.linkedid, sizeof record.linkedid, "%d", number);
    std::snprintf(record.gmtcreatetime, sizeof record.gmtcreatetime, "%d", 1700000000 + number);
    if (!Result<Cdr>(pbxapp_cdr_insert(&record))) return 1;
    std::printf("%d\n", number);
    std::fflush(stdout);
  }
  return 1;
}
