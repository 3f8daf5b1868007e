// A host that exits in a relay login or a relay logout, each run in a process of its own.
#include <filesystem>

#include "runtime/md5.h"
#include "runtime/text.h"
#include "tests/system/relay_fixture.h"

namespace quorin::test {
namespace {

namespace fs = std::filesystem;

class RelayExit : public BehindRelay {
 protected:
  int run_other_process(const char* what) const {
    return run_other_host(OTHER_HOST, what, storage.path());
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

// The directory answers over TLS in small pieces, so that the exit finds the transfer under way.
TEST_F(RelayExit, HostMayExitWhileItsThreadSignsInThroughTheRelay) {
  relay.script([](RelayScript& script) { script.directory.piece_size = 16; });
  for (int run = 1; run <= 20 && !HasFailure(); ++run) {
    EXPECT_EQ(run_other_process("relay"), 0) << run;
  }
  EXPECT_GT(relay.seen().directory.size(), 0u);
}

// The logout waits for the PBX's reply when the exit begins, and then saves the session file: that
// is either as it was before the logout or the one the logout saved, never lost.
TEST_F(RelayExit, HostMayExitWhileItsThreadLogsOutThroughTheRelayAndKeepsItsSavedLogin) {
  pbx.script("LOGOUT", standin::Answer::usual().held());
  const std::string session_file = databases + "/session.json";
  for (int run = 1; run <= 20 && !HasFailure(); ++run) {
    EXPECT_EQ(run_other_process("relay_logout"), 0) << run;
    ASSERT_TRUE(fs::exists(session_file)) << run;
    EXPECT_GT(fs::file_size(session_file), 0u) << run;
    EXPECT_EQ(stored_password(), md5_hex(standin::kPassword)) << run;
  }
  EXPECT_GT(pbx.count("LOGOUT"), 0u);
}

}  // namespace
}  // namespace quorin::test
