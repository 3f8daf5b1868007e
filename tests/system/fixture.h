// Fixtures for tests that act as a host. A test uses the members of Host as its own:
//
//   TEST_F(SignedIn, RefusalIsPassedOn) {
//     pbx.script("OPERATE_PC_LOGOUT", Answer::reply("403"));
//     EXPECT_EQ(pbxapp_operate_pc_logput(), 403);
//   }
//
// Build them with quorin_system_test(name SOURCES ...), which links the shared library; or, to
// reach internals, with quorin_test(name SOURCES ... USES quorin_test_host quorin_pbxclient).
#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/host.h"
#include "tests/support/process.h"

namespace quorin::test {

using standin::Answer;
using standin::Company;

class StartedUp : public testing::Test, public Host {};

class SignedIn : public StartedUp {
 protected:
  // The login's own event and requests are not the test's business.
  void SetUp() override {
    ASSERT_EQ(sign_in(), 0);
    events.clear();
    pbx.forget();
  }
};

inline std::string other_host_command(const char* program, const char* what,
                                      const std::string& storage) {
  return "'" + std::string(program) + "' " + what + " '" + storage + "' " + kDeviceMark;
}

// The exit status of `program` (other_host.cpp) run in mode `what` on the same storage.
inline int run_other_host(const char* program, const char* what, const std::string& storage) {
  return std::system(other_host_command(program, what, storage).c_str());
}

// The same for a mode that exits when a line comes on its standard input: that is sent once
// `until` returns, which waits for the sign that the host has got where the exit is to find it.
inline int run_other_host_until(const char* program, const char* what, const std::string& storage,
                                const std::function<void()>& until) {
  FILE* host = popen(other_host_command(program, what, storage).c_str(), "w");
  if (host == nullptr) return -1;
  // Also when `until` fails, and also to a host that has ended already.
  struct Told {
    FILE* host;
    ~Told() { write_to_pipe(fileno(host), "\n"); }
  };
  {
    const Told told{host};
    until();
  }
  return pclose(host);
}

// Web answers wait until this goes, however the test ends.
class HeldWeb {
 public:
  explicit HeldWeb(standin::Pbx& pbx) : pbx_(pbx) { pbx_.hold_web(true); }
  ~HeldWeb() { release(); }
  HeldWeb(const HeldWeb&) = delete;
  HeldWeb& operator=(const HeldWeb&) = delete;

  // Whether a web request has reached the stand-in, within 20 s.
  bool wait_for_request() const {
    for (int tries = 0; tries < 2000 && pbx_.web_requests().empty(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !pbx_.web_requests().empty();
  }

  void release() {
    pbx_.hold_web(false);
    pbx_.release();
  }

 private:
  standin::Pbx& pbx_;
};

}  // namespace quorin::test
