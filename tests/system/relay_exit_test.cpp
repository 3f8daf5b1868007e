// A host that exits in a relay login or a relay logout, each run in a process of its own.
#include <filesystem>

#include "runtime/md5.h"
#include "runtime/text.h"
#include "tests/system/relay_fixture.h"

namespace quorin::test {
namespace {

namespace fs = std::filesystem;
using standin::RelayAnswer;

class RelayExit : public BehindRelay {
 protected:
  // Exits once `until` has seen it get where the exit is to find it.
  int run_other_process(const char* what, const std::function<void()>& until) const {
    return run_other_host_until(OTHER_HOST, what, storage.path(), until);
  }

  // What a start-up finds in a copy of the storage as it stands.
  std::string stored_password() const {
    const ScratchDir copy;
    fs::copy(storage.path(), copy.path(), fs::copy_options::recursive);
    pbxapp_set_storage_path(copy.path().c_str());
    const AppInfo app = app_info();
    pbxapp_init_app_info(&app, nullptr);
    LoginInfo info{};
    pbxapp_login_sync_with_cache_info(&info, nullptr, nullptr, NETWORK_NONE, "custom");
    pbxapp_set_storage_path(storage.path().c_str());
    pbxapp_init_app_info(&app, nullptr);
    return info.password;
  }
};

// The directory reads the request and never answers, so that the exit finds its transfer under
// way. Once the library's exit handler is over, the host's login thread must have returned: the
// host exits with 8 when it hasn't.
TEST_F(RelayExit, HostMayExitWhileItsThreadSignsInThroughTheRelay) {
  relay.script([](RelayScript& script) { script.directory.manner = RelayAnswer::kStaySilent; });
  for (int run = 1; run <= 5 && !HasFailure(); ++run) {
    const size_t asked = relay.seen().directory.size();
    const auto directory_asked = [&] {
      EXPECT_TRUE(eventually([&] { return relay.seen().directory.size() > asked; }));
    };
    EXPECT_EQ(run_other_process("relay", directory_asked), 0) << run;
  }
}

// The exit begins while the logout waits for the PBX's reply. The logout's save of the session
// file comes after that, and is refused: the file stays as it was, and the next start signs in.
TEST_F(RelayExit, HostMayExitWhileItsThreadLogsOutThroughTheRelayAndKeepsItsSavedLogin) {
  pbx.script("LOGOUT", standin::Answer::usual().held());
  const std::string session_file = databases + "/session.json";
  for (int run = 1; run <= 5 && !HasFailure(); ++run) {
    const size_t logouts = pbx.count("LOGOUT");
    std::string before;
    const auto logout_waits = [&] {
      pbx.wait_for("LOGOUT", logouts + 1);
      before = file_text(session_file);
    };
    EXPECT_EQ(run_other_process("relay_logout", logout_waits), 0) << run;
    EXPECT_FALSE(before.empty()) << run;
    EXPECT_EQ(file_text(session_file), before) << run;
    EXPECT_EQ(stored_password(), md5_hex(standin::kPassword)) << run;
  }
}

}  // namespace
}  // namespace quorin::test
