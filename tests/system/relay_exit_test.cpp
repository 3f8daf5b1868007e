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
    return run_other_host(OTHER_HOST, what, storage.path(), pbx.port());
  }

  // For each host's first synchronisation to bring.
  void give_the_pbx_a_history() {
    pbx.edit(
        [](standin::Company& company) { company.call_records = standin::sample_call_records(20); });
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
    EXPECT_EQ(saved_password(storage), md5_hex(standin::kPassword)) << run;
  }
  EXPECT_GT(pbx.count("LOGOUT"), 0u);
}

// A child of fork() shares the descriptors of its parent. Each one's exit is its own: it leaves the
// other's transfers working, whichever exits first.
TEST_F(RelayExit, ChildForkedBeforeAnyCallThatSignsInAndExitsLeavesItsParentWorking) {
  give_the_pbx_a_history();
  for (int run = 1; run <= 3 && !HasFailure(); ++run) {
    EXPECT_EQ(run_other_process("fork_child_first"), 0) << run;
  }
}

TEST_F(RelayExit, ParentThatSignsInAndExitsFirstLeavesItsForkedChildWorking) {
  give_the_pbx_a_history();
  const std::string result = storage / "child-result";
  for (int run = 1; run <= 3 && !HasFailure(); ++run) {
    fs::remove(result);
    EXPECT_EQ(run_other_process("fork_parent_first"), 0) << run;
    // The child goes on after its parent has ended.
    EXPECT_TRUE(eventually([&] { return file_text(result) == "0\n"; })) << file_text(result);
  }
}

}  // namespace
}  // namespace quorin::test
