// A running connection, against literal bytes and a peer that means harm.
#include <future>
#include <random>
#include <set>
#include <thread>

#include "runtime/text.h"
#include "tests/support/scratch.h"
#include "tests/udt/fixture.h"
#include "tests/udt/raw_peer.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;

// First header words.
constexpr int64_t kKeepAlive = 0x80010000;
constexpr int64_t kAck = 0x80020000;
constexpr int64_t kLossReport = 0x80030000;
constexpr int64_t kShutdown = 0x80050000;
constexpr int64_t kAckOfAck = 0x80060000;
constexpr int64_t kDropRequest = 0x80070000;

// Second header words of data, and the bit that opens a range.
constexpr int64_t kFirst = 0x80000000;
constexpr int64_t kLast = 0x40000000;
constexpr int64_t kOnly = kFirst | kLast;
constexpr int64_t kInOrder = 0x20000000;
constexpr int64_t kRange = 0x80000000;

// Both directions start at sequence number 1000.
class Protocol : public Transport {
 protected:
  // Nothing is sent again unless a test asks for it.
  Protocol() { restart_with({.min_expiration = 60s}); }

  void connect_peer(int type = SOCK_STREAM, int receive_buffer = 0) {
    listener = udt_socket(AF_INET, type, 0);
    if (receive_buffer != 0) set_option(listener, UDTOPT_RECV_BUFFER, receive_buffer);
    peer = RawPeer();
    peer.aim_at(listen_on(listener));
    Hello hello = {.type = type == SOCK_STREAM ? 1 : 2, .kind = 1};
    peer.send(hello.to(0));
    hello.cookie = word_at(peer.next_starting(0x80000000), 11);
    hello.kind = -1;
    peer.send(hello.to(0));
    accepted = udt_accept(listener, nullptr, nullptr);
  }

  void control(int64_t type, int64_t info, std::initializer_list<int64_t> payload) {
    peer.send(words({type, info, 0, accepted}) + words(payload));
  }

  void data(int64_t sequence, std::string_view payload, int64_t message = kOnly | 1) {
    peer.send(words({sequence, message, 0, accepted}).append(payload));
  }

  // Returns when all that was sent before has been processed: a request gets an answer in turn.
  void settle() {
    peer.send(Hello{.kind = 1, .id = ++probe_}.to(0));
    for (std::string reply; word_at(reply, 3) != probe_;) {
      reply = peer.next_starting(0x80000000);
      ASSERT_FALSE(reply.empty());
    }
  }

  // The next acknowledgement that reaches this far.
  std::string ack_of(int32_t sequence) {
    for (;;) {
      std::string ack = peer.next_starting(kAck);
      if (ack.empty() || word_at(ack, 4) >= sequence) return ack;
    }
  }

  RawPeer peer;

 private:
  int probe_ = 0;
};

TEST_F(Protocol, ReceiverAcknowledgesReportsLossesAndTakesTheShutdown) {
  connect_peer();
  data(1000, "a");
  EXPECT_EQ(to_hex(peer.next_starting(kAck)),
            "8002000000000001000000000a0b0c0d"
            "000003e9000186a00000c35000001ffe00000001000003e8");

  data(1002, "c");
  EXPECT_EQ(to_hex(peer.next_starting(kLossReport)),
            "8003000000000000000000000a0b0c0d"
            "000003e9");
  data(1005, "f");
  EXPECT_EQ(to_hex(peer.next_starting(kLossReport)),
            "8003000000000000000000000a0b0c0d"
            "800003eb000003ec");

  for (const int sequence : {1004, 1001, 1002, 1003, 1000}) {
    data(sequence, std::string(1, static_cast<char>('a' + sequence - 1000)));
  }
  EXPECT_EQ(word_at(ack_of(1006), 4), 1006);
  EXPECT_EQ(statistics(accepted).total_receive_losses, 3);

  control(kShutdown, 0, {0});
  settle();
  EXPECT_EQ(udt_getsockstate(accepted), UDTSOCK_BROKEN);
  EXPECT_EQ(receive(accepted, 7), "abcdef");
  EXPECT_EQ(udt_getlasterror_code(), 2001);
}

TEST_F(Protocol, SenderRepairsWithoutTheMarkConfirmsAndShutsDown) {
  connect_peer();
  send_all(accepted, std::string(1457, 'x'), 1);
  const std::string first = peer.next_starting(1000);
  const std::string second = peer.next_starting(1001);
  EXPECT_TRUE(first.size() == 16 + 1456 && first.substr(4, 4) == from_hex("80000001"));
  EXPECT_TRUE(second.size() == 16 + 1 && second.substr(4, 4) == from_hex("40000001"));
  EXPECT_TRUE(word_at(first, 2) < 0 && word_at(second, 2) < 0);

  control(kLossReport, 0, {1001});
  const std::string repair = peer.next_starting(1001);
  EXPECT_TRUE(repair.size() == 17 && word_at(repair, 2) >= 0);

  // A light acknowledgement moves the window but frees nothing.
  control(kAck, 0, {1002});
  settle();
  EXPECT_EQ(statistics(accepted).flow_window, 8190);
  EXPECT_EQ(option(accepted, UDTOPT_SEND_PENDING), 2);

  // Only a number that is repeated is sure to be confirmed, however soon it comes.
  control(kAck, 1000, {1002, 20000, 0, 77});
  EXPECT_EQ(to_hex(peer.next_starting(kAckOfAck)),
            "80060000000003e8000000000a0b0c0d"
            "00000000");
  EXPECT_EQ(option(accepted, UDTOPT_SEND_PENDING), 0);
  EXPECT_EQ(statistics(accepted).flow_window, 77);
  EXPECT_DOUBLE_EQ(statistics(accepted).rtt_ms, 90);

  udt_close(accepted);
  EXPECT_EQ(to_hex(peer.next_starting(kShutdown)),
            "8005000000000000000000000a0b0c0d"
            "00000000");
}

TEST_F(Protocol, LostLastPacketIsSentAgainWhileThePeerKeepsTalking) {
  restart_with({});
  connect_peer();
  send_all(accepted, "x");
  ASSERT_FALSE(peer.next_starting(1000).empty());
  EXPECT_TRUE(eventually([&] {
    control(kKeepAlive, 0, {0});
    return word_at(peer.next(5), 0) == 1000;
  }));
}

TEST_F(Protocol, SilenceBreaksAConnectionThatSendsNoKeepAlive) {
  restart_with({.min_expiration = 1ms, .fatal_silence = 100ms, .idle_timer_check = 5ms});
  connect_peer();

  // The time-outs follow the round-trip time, so the peer first reports a short one.
  for (int i = 0; i < 50; ++i) {
    send_all(accepted, "x");
    peer.next_starting(1000 + i);
    control(kAck, i, {1001 + i, 0, 0, 8192, 1000000, 1000000});
  }
  settle();
  char byte = 0;
  EXPECT_EQ(error_of(udt_recv(accepted, &byte, 1, 0)), 2001);
  for (std::string late; !(late = peer.next(0)).empty();) {
    EXPECT_FALSE(late.starts_with(words({kKeepAlive})));
  }
}

TEST_F(Protocol, ClaimAboutUnsentPacketsBreaksTheConnection) {
  const std::pair<int64_t, std::string> claims[] = {
      {kAck, words({1003, 0, 0, 100})},
      {kLossReport, words({1002})},
      {kLossReport, words({kRange | 1000, 1002})},
      {kLossReport, words({kRange | 1001, 1000})},
  };
  for (const auto& [type, payload] : claims) {
    connect_peer();
    send_all(accepted, std::string(2000, 'x'));
    peer.next_starting(1001);
    peer.send(words({type, 1, 0, accepted}) + payload);
    char byte = 0;
    EXPECT_EQ(error_of(udt_recv(accepted, &byte, 1, 0)), 2001);
  }
}

TEST_F(Protocol, ShortAndFarFetchedControlPacketsDoNoHarm) {
  connect_peer();
  send_all(accepted, std::string(2000, 'x'));
  peer.next_starting(1001);

  control(kAck, 1, {5000, 0, 0});
  control(kAck, 1, {-1, 0, 0, 100});
  control(kAck, 0, {5000});
  control(kLossReport, 0, {kRange | 5000});
  control(kLossReport, 0, {kRange | 1000, kRange | 5000});
  control(kDropRequest, 1, {1000});
  control(kDropRequest, 1, {1000, 1005});
  data(1000, std::string(1457, 'x'));
  data(1000 + 8191, "beyond the buffer");
  settle();
  EXPECT_EQ(statistics(accepted).packets_in_flight, 2);
  EXPECT_EQ(statistics(accepted).total_naks_sent, 0);

  // A range of a billion numbers is cut to the two that are in flight.
  control(kLossReport, 0, {kRange | 0x45000000, 1001});
  control(kAck, 2, {1001, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX});
  control(kAck, 3, {1002, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN});
  data(1000, "still here");
  EXPECT_EQ(receive(accepted, 10), "still here");
  EXPECT_EQ(statistics(accepted).total_send_losses, 2);
  EXPECT_EQ(option(accepted, UDTOPT_SEND_PENDING), 0);
}

TEST_F(Protocol, DropRequestNamesExactlyTheExpiredMessage) {
  connect_peer(SOCK_DGRAM);
  const std::string message(3 * 1456, 'x');
  udt_sendmsg(accepted, message.data(), message.size(), 0, 1);
  peer.next_starting(1002);
  std::this_thread::sleep_for(2ms);

  control(kLossReport, 0, {1001});
  EXPECT_EQ(to_hex(peer.next_starting(kDropRequest)),
            "8007000000000001000000000a0b0c0d"
            "000003e8000003ea");

  udt_sendmsg(accepted, "next", 4, -1, 1);
  const std::string next = peer.next_starting(1003);
  EXPECT_EQ(to_hex(next.substr(4, 4) + next.substr(16)), "e0000002" + to_hex("next"));
}

TEST_F(Protocol, MessagesOvertakeOnlyIfAllowedAndADropClosesTheGap) {
  connect_peer(SOCK_DGRAM, 1);
  data(1000, "never ", kFirst | kInOrder | 1);
  data(1002, "ordered", kOnly | kInOrder | 2);
  data(1003, "free ", kFirst | 3);
  data(1004, "to go", kLast | 3);
  settle();
  EXPECT_EQ(receive_message(accepted), "free to go");

  data(1003, "free ", kFirst | 3);
  data(1004, "to go", kLast | 3);
  control(kDropRequest, 1, {1000, 1001});
  EXPECT_EQ(receive_message(accepted, 5), "order");
  set_option(accepted, UDTOPT_RECV_TIMEOUT, 10);
  EXPECT_EQ(receive_message(accepted), "");
  EXPECT_EQ(udt_getlasterror_code(), 6003);

  // The buffer has 31 free slots.
  control(kDropRequest, 4, {1005, 0x3000000});
  EXPECT_EQ(word_at(ack_of(1006), 4), 1005 + 31);
}

TEST_F(Protocol, MessageThatMayOvertakeReachesWaitersWhileTheGapStaysOpen) {
  // The peer never sends 1000, and in this fixture nothing asks it to send again in time.
  connect_peer(SOCK_DGRAM);
  const int eid = udt_epoll_create();
  const int read_only = UDTEPOLL_READ;
  udt_epoll_add_usock(eid, accepted, &read_only);
  data(1001, "first ", kFirst | 2);
  data(1002, "ahead", kLast | 2);
  settle();
  std::set<int> readable;
  EXPECT_EQ(UDT::epoll_wait(eid, &readable, nullptr, 5000), 1);
  EXPECT_EQ(receive_message(accepted), "first ahead");
  EXPECT_EQ(error_of(UDT::epoll_wait(eid, &readable, nullptr, 0)), 6003);

  // Started first, so that the message arrives while it waits.
  auto reader = std::async(std::launch::async, [&] { return receive_message(accepted); });
  settle();
  data(1003, "second", kOnly | 3);
  const bool woken = reader.wait_for(20s) == std::future_status::ready;
  if (!woken) udt_close(accepted);
  EXPECT_TRUE(woken);
  EXPECT_EQ(reader.get(), "second");
  udt_epoll_release(eid);
}

TEST_F(Protocol, LastMessageIsDeliveredAfterTheShutdown) {
  connect_peer(SOCK_DGRAM);
  data(1000, "last words");
  control(kShutdown, 0, {0});
  settle();
  EXPECT_EQ(receive_message(accepted), "last words");
  EXPECT_EQ(receive_message(accepted), "");
  EXPECT_EQ(udt_getlasterror_code(), 2001);
}

// Mostly near what is valid, so that it gets past the first checks; sometimes cut.
std::string random_datagram(std::mt19937& random, int destination) {
  const auto number = [&]() -> int64_t {
    const int64_t any = static_cast<int64_t>(random());
    const int64_t choices[] = {1000 + any % 40, kRange | (1000 + any % 40), 0, -1, INT32_MAX, any};
    return choices[random() % 3 == 0 ? random() % 6 : 0];
  };
  const int64_t types[] = {0, 1, 2, 3, 4, 6, 7, 7, 8, 0x7FFF, 99};
  const int64_t first =
      random() % 2 == 0 ? number() & 0x7FFFFFFF : kRange | types[random() % 11] << 16;

  std::string datagram = words({first, int64_t(random() & 0xE0000003), number(), destination});
  for (size_t i = random() % 10 == 0 ? random() % 600 : random() % 13; i > 0; --i)
    datagram += words({number()});
  if (random() % 4 == 0) datagram.resize(random() % (datagram.size() + 1));
  return datagram;
}

TEST_F(Protocol, RandomAndCutDatagramsCrashNothing) {
  std::mt19937 random(7);
  const std::string bytes(20000, 'x');
  char buffer[3000];
  for (int round = 0; round < 60; ++round) {
    const bool stream = round % 2 == 0;
    connect_peer(stream ? SOCK_STREAM : SOCK_DGRAM, 1);
    set_option(accepted, UDTOPT_RECV_BLOCKING, false);
    stream ? udt_send(accepted, bytes.data(), 20000, 0, 0)
           : udt_sendmsg(accepted, bytes.data(), 20000, 0, 0);

    for (int i = 0; i < 200 && udt_getsockstate(accepted) == UDTSOCK_CONNECTED; ++i) {
      peer.send(random_datagram(random, accepted));
      peer.send(random_datagram(random, 0));
      settle();
      stream ? udt_recv(accepted, buffer, 1 + i, 0) : udt_recvmsg(accepted, buffer, sizeof buffer);
    }
    udt_close(listener);
  }
  connect_pair();
  send_all(caller, "alive");
  EXPECT_EQ(receive(accepted, 5), "alive");
}

}  // namespace
}  // namespace quorin::test
