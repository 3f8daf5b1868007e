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
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/host.h"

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

// The exit status of `program` (other_host.cpp) run in mode `what` on the same storage, and with
// the PBX's port where it is given.
inline int run_other_host(const char* program, const char* what, const std::string& storage,
                          int pbx_port = 0) {
  std::string command =
      "'" + std::string(program) + "' " + what + " '" + storage + "' " + kDeviceMark;
  if (pbx_port != 0) command += " " + std::to_string(pbx_port);
  return std::system(command.c_str());
}

// The password hash that a start-up finds in a copy of the storage as it stands. Leaves the library
// started on `storage` again.
inline std::string saved_password(const ScratchDir& storage) {
  const ScratchDir copy;
  std::filesystem::copy(storage.path(), copy.path(), std::filesystem::copy_options::recursive);
  pbxapp_set_storage_path(copy.path().c_str());
  const AppInfo app = Host::app_info();
  pbxapp_init_app_info(&app, nullptr);
  LoginInfo info{};
  pbxapp_login_sync_with_cache_info(&info, nullptr, nullptr, NETWORK_NONE, "custom");
  pbxapp_set_storage_path(storage.path().c_str());
  pbxapp_init_app_info(&app, nullptr);
  return info.password;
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
