// A real SIP program on both sides of the tunnel. What is checked stands in the scenarios in sipp/.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tests/system/relay_fixture.h"

extern char** environ;

namespace quorin::test {
namespace {

// Below the range from which the system hands out ports.
constexpr int kPhonePort = 15060;
constexpr int kPbxPort = 15062;

// One run of SIPp through one call. Nothing is sent twice, so a message that is lost fails it.
class Sipp {
 public:
  Sipp(const std::string& scenario, int port, int peer_port) {
    std::vector<std::string> words = {SIPP_PROGRAM,
                                      "-sf",
                                      SIPP_SCENARIOS "/" + scenario + ".xml",
                                      "-p",
                                      std::to_string(port),
                                      "-i",
                                      "127.0.0.1",
                                      "-ci",
                                      "127.0.0.1",
                                      "-mi",
                                      "127.0.0.1",
                                      "-m",
                                      "1",
                                      "-r",
                                      "1000",
                                      "-nr",
                                      "-nostdin",
                                      "-timeout",
                                      "20",
                                      "-timeout_error",
                                      "-trace_err",
                                      "-error_file",
                                      files_ / "errors",
                                      "127.0.0.1:" + std::to_string(peer_port)};
    std::vector<char*> arguments(words.size() + 1);
    for (size_t i = 0; i < words.size(); ++i) arguments[i] = words[i].data();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&id_, SIPP_PROGRAM, &actions, nullptr, arguments.data(), environ) != 0) id_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  // Waits for its end, which its own time-out brings at the latest.
  testing::AssertionResult succeeds() const {
    int status = -1;
    if (id_ > 0 && waitpid(id_, &status, 0) == id_ && status == 0) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "status " << status << "\n"
                                       << file_text(files_ / "errors");
  }

 private:
  ScratchDir files_;
  pid_t id_ = 0;
};

struct Side {
  int port;
  int peer_port;
};

void play(const std::string& caller_scenario, Side caller, const std::string& callee_scenario,
          Side callee) {
  const Sipp answering(callee_scenario, callee.port, callee.peer_port);
  EXPECT_TRUE(eventually([&] { return udp_sockets_on(callee.port) == 1; }));
  const Sipp calling(caller_scenario, caller.port, caller.peer_port);
  EXPECT_TRUE(calling.succeeds()) << caller_scenario;
  EXPECT_TRUE(answering.succeeds()) << callee_scenario;
}

using RealSip = InTunnel;

TEST_F(RealSip, RegistersPlacesACallAndTakesOne) {
  relay.script([](RelayScript& script) { script.media_host = "127.0.0.77"; });
  relay.add_pbx(standin::kSerialNumber, {.udt_port = pbx.port(), .sip_port = kPbxPort});
  const Side stack{kPhonePort, kLocalSipPort};
  const Side exchange{kPbxPort, relay.sip_port(standin::kSerialNumber)};

  play("phone_registers", stack, "pbx_registers", exchange);
  play("phone_calls", stack, "pbx_answers", exchange);
  play("pbx_calls", exchange, "phone_answers", stack);

  EXPECT_EQ(relay.seen().control.size(), 2u);  // an answer uses the ports of its offer
}

}  // namespace
}  // namespace quorin::test
