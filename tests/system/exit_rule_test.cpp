// A host that exits before or during its first start-up, or while a download looks a name up, each
// run in a process of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "runtime/md5.h"
#include "runtime/text.h"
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
  int run_other_process(const char* what, const std::string& folder) const {
    return run_other_host(OTHER_HOST, what, folder, pbx.port());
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

// A name server on loopback that takes every question and answers none. The other host reaches it
// through a resolver configuration of its own, in a mount namespace of its own.
class SilentNameServer {
 public:
  explicit SilentNameServer(const std::string& configuration) {
    // An address of its own, so that copies of the test can run at once.
    const unsigned number = static_cast<unsigned>(getpid());
    address_ = format("127.%u.%u.%u", 100 + number % 100, (number / 100) % 250 + 1, 53);
    sockaddr_in at{.sin_family = AF_INET, .sin_port = htons(53), .sin_addr = {}, .sin_zero = {}};
    inet_pton(AF_INET, address_.c_str(), &at.sin_addr);
    // Left open across exec, for the other host to watch.
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
      bind_error_ = errno;
      close(fd_);
      fd_ = -1;
    }
    put_file(configuration, "nameserver " + address_ + "\noptions timeout:30 attempts:1\n");
  }
  ~SilentNameServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  int fd() const { return fd_; }
  bool may_not_bind() const { return bind_error_ == EACCES || bind_error_ == EPERM; }

 private:
  std::string address_;
  int fd_ = -1;
  int bind_error_ = 0;
};

// libcurl waits for its resolver's thread when a transfer is given up; at the exit it leaves it.
TEST_F(ExitRule, ExitWhileADownloadLooksANameUpAtASilentNameServerTakesTensOfMilliseconds) {
  const std::string configuration = storage / "resolv.conf";
  const SilentNameServer name_server(configuration);
  if (name_server.may_not_bind()) GTEST_SKIP() << "binding port 53 needs the right to";
  ASSERT_GE(name_server.fd(), 0);
  put_file(databases + "/ipinfo.json", R"({"hostname":"pbx.test","ip":"127.0.0.1","af":2})");

  const std::string stamp = storage / "exit-stamp";
  const std::string command = format(
      "QUORIN_EXIT_STAMP='%s' QUORIN_NAME_SERVER_FD=%d unshare --mount --map-root-user "
      "sh -c 'mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"' '%s' '%s' resolve '%s' %s %d",
      stamp.c_str(), name_server.fd(), configuration.c_str(), OTHER_HOST, storage.path().c_str(),
      kDeviceMark, pbx.port());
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
