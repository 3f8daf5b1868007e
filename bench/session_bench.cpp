// What a session costs its host: a request, a flood of notifications, a login, and doing nothing.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include <quorin/socket.h>

#include "bench/report.h"
#include "tests/support/host.h"
#include "tests/support/process.h"

namespace quorin::bench {
namespace {

using namespace std::chrono_literals;

// A PBX in a process of its own, whose threads and memory are not counted as the session's.
class SeparatePbx {
 public:
  // The child keeps the first end of the socket pair and the parent the second. Each must close
  // the other's end: if the child kept a copy of the parent's, its read in serve() would never see
  // the end of the stream, and the destructor would wait for ever.
  SeparatePbx() {
    int ends[2];
    require(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "socketpair");
    child_ = fork();
    require(child_ >= 0, "fork");
    link_ = ends[child_ == 0 ? 0 : 1];
    close(ends[child_ == 0 ? 1 : 0]);
    if (child_ == 0) serve();
    // Blocks until the child's PBX is up and has sent its port. If the child dies first, the read
    // comes up short and the benchmark ends here.
    require(read(link_, &port_, sizeof port_) == sizeof port_, "the PBX's start");
  }

  // The order matters: closing the link is what ends the child, and waiting first would hang.
  ~SeparatePbx() {
    close(link_);
    waitpid(child_, nullptr, 0);
  }

  int port() const { return port_; }

 private:
  // Until the parent closes its end.
  [[noreturn]] void serve() {
    const standin::Pbx pbx;
    port_ = pbx.port();
    // The parent never writes to the link, so the one-byte read returns 0 only once the parent's
    // end is closed; port_ merely lends it a buffer. _exit skips the exit handlers and destructors
    // that the child copied from the parent.
    _exit(write(link_, &port_, sizeof port_) > 0 && read(link_, &port_, 1) == 0 ? 0 : 1);
  }

  pid_t child_;
  int link_;
  int port_ = 0;
};

// Runs first, while nothing else in this process has started a thread or touched a library.
void idle_session() {
  const SeparatePbx pbx;
  const test::ScratchDir storage;
  std::filesystem::create_directory(storage / "databases");
  // Taken after the fork but before the first call into the library, so that the start-up and the
  // login count towards the added memory.
  const size_t before = test::resident_bytes();

  const AppInfo app = test::Host::app_info();
  pbxapp_set_storage_path(storage.path().c_str());
  pbxapp_init_app_info(&app, nullptr);
  LoginInfo info{.localip = "127.0.0.1", .localport = pbx.port()};
  std::strcpy(info.username, standin::kUser);
  std::strcpy(info.password, standin::kPassword);
  require(pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, nullptr, "custom") == 0, "login");

  // The mark of 1 % allows 50 ms of processor time in these five seconds.
  const double cpu = idle_cpu_percent(5s);
  const double added = static_cast<double>(test::resident_bytes() - before) / 1e6;
  report({.name = "idle session, CPU", .value = cpu, .unit = "% of a core", .at_most = 1});
  report({.name = "idle session, resident memory", .value = added, .unit = "MB", .at_most = 10});
  pbxapp_logout();
}

// Two sockets of the transport, one of which sends back whatever it gets.
class Echo {
 public:
  Echo() {
    udt_startup();
    sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    int size = sizeof address;
    const int listener = udt_socket(AF_INET, SOCK_STREAM, 0);
    // The address names port 0, so the system picks a free one, and udt_getsockname writes it back
    // for the client to connect to.
    require(udt_bind(listener, generic, size) == 0 && udt_listen(listener, 1) == 0 &&
                udt_getsockname(listener, generic, &size) == 0,
            "the echo's listener");
    client_ = socket_create_udt(SOCKET_PROTOCOL_TCP, AF_INET, standin::kLoopback, "custom");
    require(socket_conn_udt(client_, standin::kLoopback, ntohs(address.sin_port), AF_INET) == 0,
            "the echo's connection");
    // The accept is evaluated on the constructing thread, after the client has connected; only the
    // echo loop runs on the new one.
    server_ = std::thread([peer = udt_accept(listener, nullptr, nullptr)] {
      char bytes[kSize];
      for (int count; (count = udt_recv(peer, bytes, kSize, 0)) > 0;) {
        udt_send(peer, bytes, count, 0, 0);
      }
    });
  }

  ~Echo() {
    // Closing the client ends the server's receive loop, without which the join would not return.
    // The clean-up comes last because that thread uses the transport until then.
    udt_close(client_);
    server_.join();
    udt_cleanup();
  }

  void round_trip() const {
    char bytes[kSize] = {};
    require(udt_send(client_, bytes, kSize, 0, 0) == kSize &&
                udt_recv(client_, bytes, kSize, 0) == kSize,
            "echo");
  }

 private:
  static constexpr int kSize = 160;  // about that of a request
  int client_;
  std::thread server_;
};

// Needs the session that run_benchmarks() signed in. The echo sends a similar number of bytes
// through the same transport, so the ratio shows what the request adds to it.
void request() {
  const Echo echo;
  std::vector<double> echoes;
  std::vector<double> requests;
  // In turns, and each after the same pause, which is longer than the gap between two records.
  for (int i = 0; i < 150; ++i) {
    std::this_thread::sleep_for(12ms);
    echoes.push_back(time_us([&] { echo.round_trip(); }));
    std::this_thread::sleep_for(12ms);
    requests.push_back(time_us([] { require(pbxapp_get_contact_version() >= 0, "request"); }));
  }
  report({.name = "request on an idle connection, median",
          .value = percentile(requests, 0.5),
          .unit = "us",
          .baseline_name = "transport echo",
          .baseline = percentile(echoes, 0.5),
          .at_most = 10});
}

void flood(test::Host& host) {
  constexpr int kCount = 20'000;
  std::vector<std::string> texts;
  texts.reserve(kCount);
  for (int i = 0; i < kCount; ++i) {
    // The status carries the notification's place in the sequence, which the check below compares
    // with a running count. The texts are built before the clock starts.
    texts.push_back(standin::notification(2001, standin::xml(ExtStatus{"1002", i})));
  }
  const double us = time_us([&] {
    host.pbx.push(texts);
    host.events.wait_for(2001, kCount, 200s);
  });
  int next = 0;
  for (const test::Event& event : host.events.all(2001)) {
    require(event.as<ExtStatus>().status == next++, "notifications in order");
  }
  // If all arrive in 2 s, that is 10,000 a second, or 100 times the baseline. The mark of 50 asks
  // for 5,000 a second, so the flood may take up to 4 s.
  report({.name = "20,000 notifications at once",
          .value = kCount / us * 1e6,
          .unit = "a second",
          .baseline_name = "one every 10 ms",
          .baseline = 100,
          .at_least = 50});
}

}  // namespace

void run_benchmarks() {
  idle_session();

  test::Host host;
  // Signs in 21 times, so the median is the eleventh smallest time. The session of the last login
  // serves request() and flood().
  const auto logins = sample_us(21, [&] { require(host.sign_in() == 0, "login"); });
  report({.name = "login, median", .value = percentile(logins, 0.5) / 1000, .unit = "ms"});
  request();
  flood(host);
}

}  // namespace quorin::bench
