// How long a host's exit takes, whatever its threads are doing at that moment: from the start of
// the exit handler to the end of the process, for a host in a process of its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/report.h"
#include "runtime/text.h"
#include "tests/support/process.h"
#include "tests/support/relay_host.h"
#include "tests/support/silent_name_server.h"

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
  // The exit's time in milliseconds, for one run of the host in that mode, on `folder` or else
  // the host's storage. Each run on the storage begins from the same stored login, whatever the
  // one before left. A host of a relay mode exits when told on its standard input, which it is
  // once the count that `sign` gives has grown: the host is then where its exit is to find it. A
  // name server, where given, is the only one that the host sees.
  double exit_ms(const char* mode, const std::function<size_t(const Exits&)>& sign = nullptr,
                 const std::string& folder = {},
                 const test::SilentNameServer* name_server = nullptr) const {
    pbxapp_init_login_info(nullptr, "127.0.0.1", pbx.port(), "", 0, standin::kUser,
                           standin::kPassword);
    const std::string stamp = storage / "exit-stamp";
    std::filesystem::remove(stamp);
    const std::string port = std::to_string(pbx.port());
    const std::string path = folder.empty() ? storage.path() : folder;
    std::vector<std::string> variables = {"QUORIN_EXIT_STAMP=" + stamp};
    std::vector<std::string> words = {EXIT_HOST, mode, path, test::kDeviceMark, port};
    if (name_server != nullptr) {
      variables.push_back("QUORIN_NAME_SERVER_FD=" + std::to_string(name_server->fd()));
      words = test::resolving_command(*name_server, words);
    }
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.push_back(*entry);
    for (std::string& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    // A folder serves one process at a time: this one starts up elsewhere while the host runs.
    const test::ScratchDir aside;
    std::filesystem::create_directory(aside / "databases");
    const AppInfo app = app_info();
    pbxapp_set_storage_path(aside.path().c_str());
    require(pbxapp_init_app_info(&app, nullptr) == 0, "a start-up aside");
    int input[2] = {-1, -1};
    require(pipe2(input, O_CLOEXEC) == 0, "a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    const size_t signs_before = sign ? sign(*this) : 0;
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environment.data());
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
    pbxapp_set_storage_path(storage.path().c_str());
    require(pbxapp_init_app_info(&app, nullptr) == 0, "the storage taken back");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "the host in mode %s ended with status %d\n", mode, status);
      require(false, "a host that exits cleanly");
    }
    const long long began = to_int64(test::file_text(stamp));
    require(began > 0 && began <= ended, "the time at which the exit began");
    return static_cast<double>(ended - began) / 1e6;
  }
};

void report_longest(const char* state, double longest, int runs = kRuns) {
  report({.name = format("Exit amid %s, longest of %d", state, runs),
          .value = longest,
          .unit = "ms",
          .at_most = kMarkMs});
}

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
    report_longest(state.name, longest);
  }
}

// The states that begin before any start-up, each run in an empty folder.
void run_first_states() {
  const std::pair<const char*, const char*> states[] = {
      {"the first start-up on a worker thread, in an empty folder", "first_start"},
      {"key wrapping and tokens before any start-up", "keys_first"},
  };
  for (const auto& [name, mode] : states) {
    const Exits host;
    double longest = 0;
    for (int run = 0; run < kRuns; ++run) {
      const test::ScratchDir empty;
      std::filesystem::create_directory(empty / "databases");
      longest = std::max(longest, host.exit_ms(mode, nullptr, empty.path()));
    }
    report_longest(name, longest);
  }
  const Exits host;
  double longest = 0;
  for (int run = 0; run < kRuns; ++run) longest = std::max(longest, host.exit_ms("first_start"));
  report_longest("the first start-up on a worker thread, with a saved login", longest);
}

void run_silent_name_server() {
  const Exits host;
  const test::SilentNameServer name_server(host.storage / "resolv.conf");
  if (name_server.fd() < 0) {
    std::fprintf(stderr, "no row for a silent name server: port 53 can't be had here\n");
    return;
  }
  test::put_file(host.databases + "/ipinfo.json",
                 R"({"hostname":"pbx.test","ip":"127.0.0.1","af":2})");
  // Each run waits out the login's own look-up first.
  constexpr int kFewRuns = 4;
  double longest = 0;
  for (int run = 0; run < kFewRuns; ++run) {
    longest = std::max(longest, host.exit_ms("resolve", nullptr, {}, &name_server));
  }
  report_longest("a download that looks a name up at a silent name server", longest, kFewRuns);
}

}  // namespace

void run_benchmarks() {
  run_states();
  run_first_states();
  run_silent_name_server();
}

}  // namespace quorin::bench
