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
  int run_other_process(const char* what) const {
    return run_other_host(OTHER_HOST, what, storage.path(), pbx.port());
  }

  // Exits once `until` has seen it get where the exit is to find it.
  int run_other_process(const char* what, const std::function<void()>& until) const {
    return run_other_host_until(OTHER_HOST, what, storage.path(), until, pbx.port());
  }

  // For each host's first synchronisation to bring.
  void give_the_pbx_a_history() {
    pbx.edit(
        [](standin::Company& company) { company.call_records = standin::sample_call_records(20); });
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
    EXPECT_EQ(saved_password(storage), md5_hex(standin::kPassword)) << run;
  }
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
