// How long a host's exit takes, whatever its threads are doing at that moment: from the start of
// the exit handler to the end of the process, for a host in a process of its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "bench/report.h"
#include "runtime/text.h"
#include "tests/support/process.h"
#include "tests/support/relay_host.h"

extern char** environ;

namespace quorin::bench {
namespace {

constexpr int kRuns = 12;
constexpr double kMarkMs = 100;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

class Exits : public test::RelayHost {
 public:
  // The exit's time in milliseconds, for one run of the host in that mode. Each run begins from
  // the same stored login, whatever the one before left. A host of a relay mode exits when told on
  // its standard input, which it is once the count that `sign` gives has grown: the host is then
  // where its exit is to find it.
  double exit_ms(const char* mode, const std::function<size_t(const Exits&)>& sign) const {
    pbxapp_init_login_info(nullptr, "127.0.0.1", pbx.port(), "", 0, standin::kUser,
                           standin::kPassword);
    const std::string stamp = storage / "exit-stamp";
    std::filesystem::remove(stamp);
    const std::string port = std::to_string(pbx.port());
    const std::string path = storage.path();
    const std::string variable = "QUORIN_EXIT_STAMP=" + stamp;
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    const char* arguments[] = {EXIT_HOST,         mode,         path.c_str(),
                               test::kDeviceMark, port.c_str(), nullptr};
    int input[2] = {-1, -1};
    require(pipe2(input, O_CLOEXEC) == 0, "a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    const size_t signs_before = sign ? sign(*this) : 0;
    pid_t child = 0;
    const int spawned = posix_spawn(&child, EXIT_HOST, &actions, nullptr,
                                    const_cast<char**>(arguments), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    require(spawned == 0, "the host's start");
    if (sign) {
      require(test::eventually([&] { return sign(*this) > signs_before; }), "the host at work");
    }
    test::write_to_pipe(input[1], "\n");
    close(input[1]);
    int status = 0;
    require(waitpid(child, &status, 0) == child, "the host's end");
    const long long ended = monotonic_ns();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "the host in mode %s ended with status %d\n", mode, status);
      require(false, "a host that exits cleanly");
    }
    const long long began = to_int64(test::file_text(stamp));
    require(began > 0 && began <= ended, "the time at which the exit began");
    return static_cast<double>(ended - began) / 1e6;
  }
};

struct State {
  const char* name;
  const char* mode;
  std::function<void(Exits&)> prepare;  // holds back what the host is to be waiting for
  std::function<size_t(const Exits&)> sign = nullptr;  // for the relay modes; see exit_ms()
};

void run_states() {
  using standin::Answer;
  const auto hold = [](const char* method) {
    return [method](Exits& host) { host.pbx.script(method, Answer::usual().held()); };
  };
  const auto nothing = [](Exits&) {};
  const State states[] = {
      {"a login", "login", hold("LOGIN")},
      {"a re-login", "relogin", nothing},
      {"a bulk synchronisation", "bulk", [](Exits& host) { host.pbx.hold_web(true); }},
      {"the decryption of bulk files", "bulk", nothing},
      {"a waiting request", "request", hold("GET_SPECIFIC_EXT_INFO")},
      {"a QR-code login", "qrcode", hold("LOGIN")},
      {"a logout", "logout", hold("LOGOUT")},
      {"an account switch", "switch",
       [](Exits& host) {
         host.pbx.script("LOGIN", [](const standin::Request& request) {
           const bool next = text_of(request.record<LoginData>().username) == standin::kOtherUser;
           return next ? Answer::usual().held() : Answer::usual();
         });
       }},
      {"store calls", "records", nothing},
      {"the storing of a long history", "history",
       [](Exits& host) {
         host.pbx.edit([](standin::Company& company) {
           set_text(company.server_info.apiversion, "v1");
           company.call_records = standin::sample_call_records(5000);
         });
       }},
      {"key wrapping and tokens", "keys", nothing},
      {"all at once", "all",
       [](Exits& host) {
         host.pbx.script("GET_SPECIFIC_EXT_INFO", Answer::usual().held());
         host.pbx.hold_web(true);
       }},
      {"a relay sign-in", "relay",
       [](Exits& host) {
         host.relay.script([](standin::RelayScript& script) {
           script.directory.manner = standin::RelayAnswer::kStaySilent;
         });
       },
       [](const Exits& host) { return host.relay.seen().directory.size(); }},
      {"a relay logout", "relay_logout", hold("LOGOUT"),
       [](const Exits& host) { return host.pbx.count("LOGOUT"); }},
  };
  for (const State& state : states) {
    Exits host;
    state.prepare(host);
    double longest = 0;
    for (int run = 0; run < kRuns; ++run) {
      longest = std::max(longest, host.exit_ms(state.mode, state.sign));
    }
    host.pbx.hold_web(false);
    host.pbx.release();
    report({.name = format("Exit amid %s, longest of %d", state.name, kRuns),
            .value = longest,
            .unit = "ms",
            .at_most = kMarkMs});
  }
}

}  // namespace

void run_benchmarks() {
  run_states();
}

}  // namespace quorin::bench
