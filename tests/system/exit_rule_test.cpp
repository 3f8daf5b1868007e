// A host that exits before or during its first start-up, or while a download looks a name up, each
// run in a process of its own.
#include <chrono>
#include <ctime>
#include <filesystem>

#include "runtime/md5.h"
#include "runtime/text.h"
#include "tests/support/silent_name_server.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

namespace fs = std::filesystem;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

class ExitRule : public StartedUp {
 protected:
  // On this host's storage, which it lends the other for the time, or in a folder of the other's.
  int run_other_process(const char* what, const std::string& folder) const {
    if (folder == storage.path()) return run_other_host(OTHER_HOST, what, folder, pbx.port());
    return std::system(other_host_command(OTHER_HOST, what, folder, pbx.port()).c_str());
  }
};

// The start-up uses OpenSSL from its first steps on (the session file, the store, the tunnel's
// key), and the exit waits for each of those uses, however early it comes.
TEST_F(ExitRule, HostMayExitAtAnyMomentOfItsFirstStartUpOnAWorkerThread) {
  for (int run = 1; run <= 30 && !HasFailure(); ++run) {
    const ScratchDir empty;
    fs::create_directory(empty / "databases");
    EXPECT_EQ(run_other_process("first_start", empty.path()), 0) << "empty folder, " << run;
  }

  pbxapp_init_login_info(nullptr, "127.0.0.1", pbx.port(), "", 0, standin::kUser,
                         standin::kPassword);
  for (int run = 1; run <= 30 && !HasFailure(); ++run) {
    EXPECT_EQ(run_other_process("first_start", storage.path()), 0) << "saved login, " << run;
    EXPECT_EQ(saved_password(storage), md5_hex(standin::kPassword)) << run;
  }
}

TEST_F(ExitRule, HostMayExitWhileItsThreadsWrapKeysAndIssueTokensBeforeAnyStartUp) {
  for (int run = 1; run <= 30 && !HasFailure(); ++run) {
    const ScratchDir empty;
    EXPECT_EQ(run_other_process("keys_first", empty.path()), 0) << run;
  }
}

// libcurl waits for its resolver's thread when a transfer is given up; at the exit it leaves it.
TEST_F(ExitRule, ExitWhileADownloadLooksANameUpAtASilentNameServerTakesTensOfMilliseconds) {
  const SilentNameServer name_server(storage / "resolv.conf");
  if (name_server.may_not_bind()) GTEST_SKIP() << "binding port 53 needs the right to";
  ASSERT_GE(name_server.fd(), 0);
  put_file(databases + "/ipinfo.json", R"({"hostname":"pbx.test","ip":"127.0.0.1","af":2})");

  const std::string stamp = storage / "exit-stamp";
  // A thread sanitizer sleeps a second at the exit unless told not to, which is none of the
  // library's time.
  std::string command = format(
      "TSAN_OPTIONS=\"$TSAN_OPTIONS atexit_sleep_ms=0\" QUORIN_EXIT_STAMP='%s' "
      "QUORIN_NAME_SERVER_FD=%d",
      stamp.c_str(), name_server.fd());
  for (const std::string& word : resolving_command(
           name_server,
           {OTHER_HOST, "resolve", storage.path(), kDeviceMark, std::to_string(pbx.port())})) {
    command += " '" + word + "'";
  }
  const StorageLent lent(storage.path());
  for (int run = 1; run <= 3 && !HasFailure(); ++run) {
    fs::remove(stamp);
    EXPECT_EQ(std::system(command.c_str()), 0) << run;
    const long long ended = monotonic_ns();
    const long long began = to_int64(file_text(stamp));
    ASSERT_GT(began, 0) << run;
    EXPECT_LT((ended - began) / 1'000'000, 100) << run;
  }
  EXPECT_EQ(pbx.web_requests().size(), 0u);
}

}  // namespace
}  // namespace quorin::test
