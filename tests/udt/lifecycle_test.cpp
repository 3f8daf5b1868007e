// Closing and cleaning up, also under other threads' feet.
#include <fcntl.h>

#include <future>
#include <thread>

#include "runtime/platform.h"
#include "tests/support/lossy_link.h"
#include "tests/udt/fixture.h"
#include "udt/core.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;

class Lifecycle : public Transport {
 protected:
  // A connection on which nothing gets through until the test mends the link.
  void connect_and_cut() {
    link.emplace(port = listen_on(listener));
    connect_sockets(link->port());
    link->set_faults({.loss = 1});
  }

  // One thread blocked in each kind of call; each gives its error's code.
  std::vector<std::future<int>> block_calls() {
    restart_with({.connect = 600s});
    make_sockets();
    set_option(caller, UDTOPT_SEND_BUFFER, 1);
    connect_and_cut();
    send_all(caller, "fills the buffer");
    dialler = udt_socket(AF_INET, SOCK_STREAM, 0);

    std::vector<std::future<int>> calls;
    const auto start = [&](auto call) { calls.push_back(std::async(std::launch::async, call)); };
    start([this, byte = '\0']() mutable { return error_of(udt_recv(caller, &byte, 1, 0)); });
    start([this] { return error_of(udt_send(caller, "x", 1, 0, 0)); });
    start([this] { return error_of(udt_accept(listener, nullptr, nullptr)); });
    start([this] { return connect_to(dialler, link->port()); });
    EXPECT_TRUE(eventually([&] { return udt_getsockstate(dialler) == UDTSOCK_CONNECTING; }));
    for (auto& call : calls) EXPECT_EQ(call.wait_for(20ms), std::future_status::timeout);
    return calls;
  }

  // A thread that was slow to start finds the socket gone instead.
  static void expect_woken(std::vector<std::future<int>>& calls) {
    const int codes[] = {2001, 2001, 5006, 1000};
    for (size_t i = 0; i < calls.size(); ++i) {
      const int code = calls[i].get();
      EXPECT_TRUE(code == codes[i] || code == 5004) << "call " << i << " gave " << code;
    }
  }

  std::optional<LossyLink> link;
  int dialler = -1;
};

TEST_F(Lifecycle, CloseWakesEveryBlockedCallEvenWhileItLingers) {
  auto calls = block_calls();
  auto closing = std::async(std::launch::async, [&] { return udt_close(caller); });
  EXPECT_EQ(udt_close(listener), 0);
  EXPECT_EQ(udt_close(dialler), 0);
  expect_woken(calls);

  EXPECT_EQ(closing.wait_for(0s), std::future_status::timeout);
  link->set_faults({});
  EXPECT_EQ(closing.get(), 0);
  EXPECT_EQ(receive(accepted, 100), "fills the buffer");
}

TEST_F(Lifecycle, CleanupWakesEveryBlockedCall) {
  auto calls = block_calls();
  udt_cleanup();
  expect_woken(calls);
  EXPECT_EQ(udt_getsockstate(caller), UDTSOCK_ABSENT);
}

TEST_F(Lifecycle, NonBlockingCloseLingersInTheBackground) {
  restart_with({.collector_period = 10ms, .closed_socket_stay = 10ms});
  make_sockets();
  set_option(caller, UDTOPT_SEND_BLOCKING, false);
  connect_and_cut();
  send_all(caller, "unsent");
  EXPECT_EQ(udt_close(caller), 0);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(udt_getsockstate(caller), UDTSOCK_CLOSED);

  link->set_faults({});
  EXPECT_EQ(receive(accepted, 100), "unsent");
  EXPECT_TRUE(eventually([&] { return udt_getsockstate(caller) == UDTSOCK_ABSENT; }));
}

TEST_F(Lifecycle, FullBufferFailsASendByItsOptions) {
  make_sockets();
  set_option(caller, UDTOPT_SEND_BUFFER, 2 * 1536);
  connect_and_cut();
  const std::string bytes(5000, 'x');
  EXPECT_EQ(udt_send(caller, bytes.data(), 5000, 0, 0), 2 * 1456);
  EXPECT_EQ(option(caller, UDTOPT_EVENTS), 0);
  set_option(caller, UDTOPT_SEND_TIMEOUT, 10);
  EXPECT_EQ(error_of(udt_send(caller, "x", 1, 0, 0)), 6003);
  set_option(caller, UDTOPT_SEND_BLOCKING, false);
  EXPECT_EQ(error_of(udt_send(caller, "x", 1, 0, 0)), 6001);
}

TEST_F(Lifecycle, ClosedListenerSparesAcceptedSocketsAndFreesItsPlace) {
  restart_with(
      {.collector_period = 10ms, .closed_listener_stay = 10ms, .closed_socket_stay = 10ms});
  connect_pair();
  const int unaccepted = udt_socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect_to(unaccepted, port), 0);

  const int successor = udt_socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(bind_to(successor, port), 0);
  EXPECT_EQ(error_of(udt_listen(successor, 1)), 5011);
  udt_close(listener);
  EXPECT_EQ(udt_listen(successor, 1), 0);

  EXPECT_TRUE(eventually([&] { return udt_getsockstate(listener) == UDTSOCK_ABSENT; }));
  EXPECT_TRUE(eventually([&] { return udt_getsockstate(unaccepted) > UDTSOCK_CONNECTED; }));
  send_all(caller, "still");
  EXPECT_EQ(receive(accepted, 5), "still");
}

TEST_F(Lifecycle, PortIsSharedOnlyBetweenAlikeSockets) {
  make_sockets();
  port = listen_on(listener);
  set_option(caller, UDTOPT_REUSE_ADDRESS, false);
  EXPECT_EQ(bind_to(caller, port), 1003);
  const int smaller = udt_socket(AF_INET, SOCK_STREAM, 0);
  set_option(smaller, UDTOPT_SEGMENT_SIZE, 1000);
  EXPECT_EQ(bind_to(smaller, port), 1003);

  // The same number on another host address is another port, with its own connections.
  const int other = udt_socket(AF_INET6, SOCK_STREAM, 0);
  const int descriptor = open_socket(AF_INET6, SOCK_DGRAM).release();
  const CIPAddress address = loopback(port, AF_INET6);
  ASSERT_EQ(bind(descriptor, address.get(), address.length()), 0);
  ASSERT_EQ(udt_bind2(other, descriptor), 0);
  ASSERT_EQ(udt_listen(other, 1), 0);
  caller = udt_socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_EQ(connect_to(caller, port, AF_INET6), 0);
  send_all(udt_accept(other, nullptr, nullptr), "six");
  EXPECT_EQ(receive(caller, 3), "six");

  udt_cleanup();
  EXPECT_EQ(fcntl(descriptor, F_GETFD), -1);
}

TEST_F(Lifecycle, StartsAreCountedAndASpareCleanupIsNot) {
  udt_cleanup();
  udt_cleanup();
  caller = udt_socket(AF_INET, SOCK_STREAM, 0);
  udt_startup();
  udt_cleanup();
  EXPECT_EQ(udt_getsockstate(caller), UDTSOCK_INIT);
  udt_cleanup();
  EXPECT_EQ(udt_getsockstate(caller), UDTSOCK_ABSENT);
}

TEST_F(Lifecycle, RepeatedUseLeavesNothingBehind) {
  // A cleanup that waited for the collector would take this test hours.
  restart_with(
      {.collector_period = 600s, .closed_listener_stay = 600s, .closed_socket_stay = 600s});
  udt_cleanup();
  const int threads = thread_count();
  const int descriptors = descriptor_count();

  for (int round = 0; round < 40; ++round) {
    udt_startup();
    port = 0;
    connect_pair();
    send_all(caller, "ping");
    ASSERT_EQ(receive(accepted, 2), "pi");
    const std::weak_ptr<CUDT> engines[] = {CUDT::getUDTHandle(caller), CUDT::getUDTHandle(accepted),
                                           CUDT::getUDTHandle(listener)};
    if (round % 2 == 0) udt_close(caller);
    udt_cleanup();
    for (const auto& engine : engines) ASSERT_TRUE(engine.expired());
  }
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads; }));
  EXPECT_EQ(descriptor_count(), descriptors);
}

TEST_F(Lifecycle, CleanupRacesWithEveryStepOfAConnection) {
  const int descriptors = descriptor_count();
  restart_with({.connect = 50ms});
  const auto use = [] {
    for (int round = 0; round < 60; ++round) {
      const int server = udt_socket(AF_INET, SOCK_STREAM, 0);
      const int client = udt_socket(AF_INET, SOCK_STREAM, 0);
      CIPAddress address = loopback(0);
      int size = 16;
      udt_bind(server, address.get(), size);
      udt_listen(server, 1);
      if (udt_getsockname(server, address.get(), &size) != 0) continue;
      if (udt_connect(client, address.get(), size) != 0) continue;
      udt_send(client, "x", 1, 0, 0);
      receive(udt_accept(server, nullptr, nullptr), 1);
      udt_close(client);
    }
  };
  auto first = std::async(std::launch::async, use);
  auto second = std::async(std::launch::async, use);
  while (first.wait_for(1ms) != std::future_status::ready ||
         second.wait_for(1ms) != std::future_status::ready) {
    udt_cleanup();
  }
  udt_cleanup();
  EXPECT_EQ(descriptor_count(), descriptors);
}

TEST_F(Lifecycle, ProcessExitsCleanlyInTheMiddleOfATransfer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto transfer_and_exit = [this] {
    connect_pair();
    send_all(caller, noise(5'000'000));
    receive(accepted, 100'000);
    std::atexit([] { udt_send(0, "x", 1, 0, 0); });
    std::exit(error_of(udt_listen(0, 1)) == 5004 ? 0 : 1);
  };
  EXPECT_EXIT(transfer_and_exit(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorin::test
