// The transport on loopback, beside bare UDP.
#include <netinet/in.h>
#include <sys/time.h>

#include <algorithm>
#include <thread>

#include <quorin/socket.h>
#include <quorin/udt.h>

#include "bench/report.h"
#include "runtime/platform.h"
#include "udt/address.h"

namespace quorin::bench {
namespace {

constexpr int kPayloadSize = 1456;
constexpr int kHeaderSize = 16;
constexpr int kEchoSize = 200;
constexpr int kEchoes = 5000;
constexpr int kFreshConnections = 100;

// An echo that waited for a timer takes at least the 10 ms between acknowledgements.
constexpr double kStallUs = 5000;

CIPAddress any_loopback_port() {
  return *CIPAddress::parse("127.0.0.1", 0, AF_INET);
}

// Two UDP sockets with the receive buffer that the transport asks for.
struct BarePair {
  BarePair() {
    for (const Descriptor* end : {&near, &far}) {
      const CIPAddress address = any_loopback_port();
      const int buffer_size = 8192 * 1564;
      const timeval timeout = {.tv_usec = 200000};
      setsockopt(end->get(), SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);
      setsockopt(end->get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      require(bind(end->get(), address.get(), address.length()) == 0, "bind");
    }
    near_address = *CIPAddress::localAddressOf(near.get(), AF_INET);
    far_address = *CIPAddress::localAddressOf(far.get(), AF_INET);
  }

  Descriptor near = open_socket(AF_INET, SOCK_DGRAM);
  Descriptor far = open_socket(AF_INET, SOCK_DGRAM);
  CIPAddress near_address;
  CIPAddress far_address;
};

enum class Options { kDefault, kControlConnection };

// A connection with both of its ends in this process.
struct Connection {
  explicit Connection(Options options) {
    udt_startup();
    const int listener = udt_socket(AF_INET, SOCK_STREAM, 0);
    CIPAddress address = any_loopback_port();
    int size = static_cast<int>(address.length());
    require(udt_bind(listener, address.get(), size) == 0 && udt_listen(listener, 1) == 0 &&
                udt_getsockname(listener, address.get(), &size) == 0,
            "listen");

    near = udt_socket(AF_INET, SOCK_STREAM, 0);
    const int result = options == Options::kDefault
                           ? udt_connect(near, address.get(), size)
                           : socket_conn_udt(near, "127.0.0.1", address.port(), AF_INET);
    require(result == 0, "connect");
    far = udt_accept(listener, nullptr, nullptr);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { udt_cleanup(); }

  int near = -1;
  int far = -1;
};

// Megabytes of payload per second that reach the receiver.
double bare_bulk_rate() {
  constexpr int kDatagrams = 400000;
  const BarePair pair;
  double received = 0;
  std::thread receiver([&] {
    char buffer[2048];
    while (recv(pair.far.get(), buffer, sizeof buffer, 0) > 0) received += kPayloadSize;
  });
  const std::string datagram(kHeaderSize + kPayloadSize, 'x');
  const double elapsed = time_us([&] {
    for (int i = 0; i < kDatagrams; ++i) {
      send_without_signal(pair.near.get(), datagram, pair.far_address.get(),
                          pair.far_address.length());
    }
  });
  receiver.join();
  return received / elapsed;
}

// The same over the first seconds of a connection, its slow start included.
double bulk_rate(int from, int to) {
  constexpr auto kDuration = std::chrono::seconds(3);
  std::thread sender([from] {
    const std::string block(kPayloadSize * 128, 'x');
    while (udt_send(from, block.data(), static_cast<int>(block.size()), 0, 0) > 0) {
    }
  });

  std::string buffer(1 << 18, '\0');
  double received = 0;
  const double elapsed = time_us([&] {
    const auto end = std::chrono::steady_clock::now() + kDuration;
    while (std::chrono::steady_clock::now() < end) {
      const int count = udt_recv(to, buffer.data(), static_cast<int>(buffer.size()), 0);
      require(count > 0, "bulk receive");
      received += count;
    }
  });
  udt_close(to);
  udt_close(from);
  sender.join();
  return received / elapsed;
}

std::vector<double> bare_echo_times() {
  const BarePair pair;
  const auto pass = [](const Descriptor& from, const CIPAddress& to) {
    static const std::string message(kEchoSize, 'x');
    send_without_signal(from.get(), message, to.get(), to.length());
  };
  const auto await = [](const Descriptor& end) {
    char buffer[kEchoSize];
    return recv(end.get(), buffer, sizeof buffer, 0) == kEchoSize;
  };
  const std::jthread server([&] {
    while (await(pair.far)) pass(pair.far, pair.near_address);
  });
  return sample_us(kEchoes, [&] {
    pass(pair.near, pair.far_address);
    require(await(pair.near), "bare echo");
  });
}

// On a new connection. The server speaks first, as that packet follows the handshake most closely.
std::vector<double> echo_times(int count) {
  const Connection connection(Options::kControlConnection);
  const std::jthread client([&] {
    char buffer[kEchoSize];
    for (int i = 0; i < count; ++i) {
      udt_send(connection.near, buffer, udt_recv(connection.near, buffer, kEchoSize, 0), 0, 0);
    }
  });
  char message[kEchoSize] = {};
  return sample_us(count, [&] {
    udt_send(connection.far, message, kEchoSize, 0, 0);
    require(udt_recv(connection.far, message, kEchoSize, 0) == kEchoSize, "echo");
  });
}

void measure_bulk() {
  const double bare = bare_bulk_rate();
  {
    const Connection connection(Options::kDefault);
    report({"Transport: bulk, default options", bulk_rate(connection.near, connection.far), "MB/s",
            "bare UDP, a datagram per call", bare, std::nullopt, 0.5});
  }

  // Toward the caller, whose UDP receive buffer those options make small.
  const Connection connection(Options::kControlConnection);
  report({"Transport: bulk, the control connection's options",
          bulk_rate(connection.far, connection.near), "MB/s", "bare UDP, a datagram per call",
          bare});
}

void measure_echo() {
  const double bare = percentile(bare_echo_times(), 0.5);
  const std::vector<double> times = echo_times(kEchoes);
  report({"Transport: 200-byte echo, median", percentile(times, 0.5), "us", "bare UDP", bare, 15});
  report({"Transport: 200-byte echo, 99th percentile", percentile(times, 0.99), "us", "", 0,
          kStallUs});

  std::vector<double> first(kFreshConnections);
  std::generate(first.begin(), first.end(), [] { return echo_times(1).front(); });
  report({"Transport: first echo after the handshake, worst of 100", percentile(first, 1), "us", "",
          0, kStallUs});
}

void measure_idle() {
  const Connection connection(Options::kControlConnection);
  report({"Transport: idle connection, both of its ends", idle_cpu_percent(std::chrono::seconds(5)),
          "% core", "", 0, 1});
}

}  // namespace

void run_benchmarks() {
  measure_bulk();
  measure_echo();
  measure_idle();
}

}  // namespace quorin::bench
