// Setting a connection up, against literal bytes.
#include <future>

#include "runtime/md5.h"
#include "runtime/text.h"
#include "tests/support/scratch.h"
#include "tests/udt/fixture.h"
#include "tests/udt/raw_peer.h"
#include "udt/core.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kHandshake = 0x80000000;

std::string domain_block(std::string domain) {
  domain.resize(64);
  return domain;
}

#define EXPECT_BYTES(actual, expected) EXPECT_EQ(to_hex(actual), to_hex(expected))

class Calling : public Transport {
 protected:
  // No request is repeated, so that each datagram is the one that a test expects next.
  Calling() { restart_with({.connect = 20s, .request_spacing = 60s}); }

  void make_caller(const char* domain = nullptr, const char* link_type = nullptr) {
    caller = udt_socket2(AF_INET, SOCK_STREAM, domain, link_type);
    CUDT::getUDTHandle(caller)->setInitialSeq(1000);
  }

  std::future<int> call() {
    return std::async(std::launch::async, [this] { return connect_to(caller, peer.port()); });
  }

  std::string record(std::string_view kind, std::string_view cookie) const {
    return from_hex("00000004 00000001 000003e8 0000061c 00002000") + from_hex(kind) +
           words({caller}) + from_hex(cookie) + from_hex("0100007f 00000000 00000000 00000000");
  }

  RawPeer peer;
};

TEST_F(Calling, DirectLinkSendsHandshakesTwiceAndThenSpeaksPlain) {
  make_caller("pbx.test", "custom");
  auto result = call();
  const std::string plain = from_hex("80000000 00000000 00000000 00000000");
  const std::string framed =
      from_hex("80000000 00000000 00000000 80000000") + domain_block("pbx.test");

  EXPECT_BYTES(peer.next(), plain + record("00000001", "00000000"));
  EXPECT_BYTES(peer.next(), framed + record("00000001", "00000000"));
  peer.send(Hello{.kind = 1, .cookie = 0x11223344}.to(caller));
  EXPECT_BYTES(peer.next(), plain + record("ffffffff", "11223344"));
  EXPECT_BYTES(peer.next(), framed + record("ffffffff", "11223344"));

  // Data that overtakes the answer is no answer, and data right behind it is not lost.
  peer.send(words({1000, 0xC0000001, 0, caller}) + "early");
  peer.send(Hello().to(caller));
  peer.send(words({1000, 0xC0000001, 0, caller}) + "hello");
  ASSERT_EQ(result.get(), 0);
  EXPECT_EQ(receive(caller, 5), "hello");

  send_all(caller, "hi");
  const std::string data = peer.next_starting(1000);
  EXPECT_BYTES(data, from_hex("000003e8 c0000001") + data.substr(8, 4) + from_hex("0a0b0c0d 6869"));
  EXPECT_GE(word_at(data, 2), 0);

  send_all(caller, "marked", 1);
  EXPECT_LT(word_at(peer.next_starting(1001), 2), 0);
}

TEST_F(Calling, RelayLinkTagsAndFramesAndHeedsNoStranger) {
  const std::string domain(70, 'd');
  const std::string block = domain_block(domain.substr(0, 63));
  make_caller(domain.c_str(), "qcs");
  auto result = call();

  EXPECT_EQ(peer.next(), "kasprel_xxx_udt");
  EXPECT_BYTES(peer.next(), from_hex("80000000 00000000 00000000 80000000") + block +
                                record("00000001", "00000000"));

  // Believed, a plain handshake would make the channel drop the relay's.
  RawPeer stranger;
  stranger.aim_at(peer.target());
  stranger.send(Hello().to(caller));
  peer.send(words({0x80000001, 0, 0, caller}) + block + Hello().to(0).substr(16));
  ASSERT_EQ(result.get(), 0);

  // The tag goes with the size of the payload, whatever the packet is.
  send_all(caller, std::string(48, 'x'), 1);
  EXPECT_EQ(peer.next(), "kasprel_xxx_udt");
  const std::string data = peer.next();
  EXPECT_BYTES(data, from_hex("000003e8 c0000001") + data.substr(8, 4) + from_hex("8a0b0c0d") +
                         block + std::string(48, 'x'));
  EXPECT_LT(word_at(data, 2), 0);

  // A header is taken as it comes: with the framing flag, it names no socket.
  stranger.send(Hello().to(0));
  peer.send(words({1000, 0xC0000001, 0, caller + kHandshake}) + block + "wrong");
  stranger.send(words({1000, 0xC0000001, 0, caller}) + block + "alien");
  peer.send(words({1000, 0xC0000001, 0, caller}) + block + "right");
  EXPECT_EQ(receive(caller, 5), "right");
}

TEST_F(Calling, BadAnswerNeverConnects) {
  const std::pair<Hello, int> cases[] = {
      {{.kind = 1002}, 1002},
      {{.sequence = 1001}, 1004},
      {{.segment = 155}, 1002},
      {{.window = 0}, 1002},
  };
  for (const auto& [answer, code] : cases) {
    make_caller();
    auto result = call();
    peer.next_starting(kHandshake);
    peer.send(answer.to(caller));
    EXPECT_EQ(result.get(), code);
    EXPECT_EQ(udt_getsockstate(caller), UDTSOCK_OPENED);

    // The same socket again, without blocking.
    const int eid = udt_epoll_create();
    udt_epoll_add_usock(eid, caller, nullptr);
    set_option(caller, UDTOPT_RECV_BLOCKING, false);
    EXPECT_EQ(connect_to(caller, peer.port()), 0);
    peer.next_starting(kHandshake);
    peer.send(answer.to(caller));

    std::set<int> failed, writable;
    EXPECT_EQ(UDT::epoll_wait(eid, &failed, &writable, 20000), 1);
    EXPECT_EQ(failed, std::set{caller});
    EXPECT_EQ(error_of(udt_send(caller, "x", 1, 0, 0)), 2002);
  }
}

TEST_F(Calling, SegmentSizeStaysWithinOurOwnAndTheChannelsLimit) {
  make_caller();
  set_option(caller, UDTOPT_SEGMENT_SIZE, 155);
  EXPECT_EQ(connect_to(caller, peer.port()), 5003);
  EXPECT_EQ(bind_to(caller, 0), 5003);

  set_option(caller, UDTOPT_SEGMENT_SIZE, 9000);
  EXPECT_EQ(option(caller, UDTOPT_SEGMENT_SIZE), 9000);
  auto result = call();
  EXPECT_EQ(word_at(peer.next(), 7), 2076);
  peer.send(Hello{.segment = INT32_MAX, .window = INT32_MAX}.to(caller));
  ASSERT_EQ(result.get(), 0);

  send_all(caller, std::string(5000, 'x'));
  EXPECT_EQ(peer.next_starting(1000).size(), 2076 - 108 + 16);
}

TEST_F(Calling, SilentPeerIsAskedAgainUntilTheTimeIsUp) {
  restart_with({.connect = 500ms, .request_spacing = 10ms});
  make_caller();
  EXPECT_EQ(connect_to(caller, peer.port()), 1001);
  EXPECT_STREQ(udt_getlasterror_desc(), "Connection setup failure: connection time out.");
  EXPECT_BYTES(peer.next_starting(kHandshake), peer.next_starting(kHandshake));

  // An expired non-blocking connect leaves nothing behind that would hold on to the engine.
  set_option(caller, UDTOPT_RECV_BLOCKING, false);
  const int eid = udt_epoll_create();
  udt_epoll_add_usock(eid, caller, nullptr);
  EXPECT_EQ(connect_to(caller, peer.port()), 0);
  std::set<int> failed;
  EXPECT_EQ(UDT::epoll_wait(eid, &failed, nullptr, 20000), 1);
  const std::weak_ptr<CUDT> engine = CUDT::getUDTHandle(caller);
  udt_cleanup();
  EXPECT_TRUE(engine.expired());
}

class Listening : public Transport {
 protected:
  void open(int backlog = 4) {
    listener = udt_socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(bind_to(listener, 0), 0);
    ASSERT_EQ(udt_listen(listener, backlog), 0);
    peer.aim_at(port_of(listener));
  }

  int32_t cookie(int minute) const {
    const Md5Digest digest = md5(format("127.0.0.1:%d:%d", peer.port(), minute));
    return static_cast<int32_t>(digest[0] | digest[1] << 8 | digest[2] << 16 |
                                uint32_t{digest[3]} << 24);
  }

  std::string ask(const Hello& hello) {
    peer.send(hello.to(0));
    return peer.next_starting(kHandshake);
  }

  RawPeer peer;
};

TEST_F(Listening, AnswersWithACookieAndThenWithOneConnection) {
  open();
  EXPECT_BYTES(ask({.kind = 1}), (Hello{.kind = 1, .cookie = cookie(0)}.to(0x0A0B0C0D)));

  const Hello request = {.segment = 1200, .window = 50, .cookie = cookie(0)};
  const std::string answer = ask(request);
  CIPAddress from;
  int size = static_cast<int>(from.length());
  accepted = udt_accept(listener, from.get(), &size);
  EXPECT_TRUE(size == 16 && from.ipcmp(loopback(peer.port())));
  EXPECT_BYTES(answer, from_hex("80000000 00000000 00000000 0a0b0c0d 00000004 00000001 000003e8"
                                "000004b0 00002000 ffffffff") +
                           words({accepted, cookie(0), 0x0100007F, 0, 0, 0}));
  EXPECT_EQ(statistics(accepted).flow_window, 50);

  EXPECT_EQ(word_at(ask(request), 10), accepted);
  set_option(listener, UDTOPT_RECV_BLOCKING, false);
  EXPECT_EQ(error_of(udt_accept(listener, nullptr, nullptr)), 6002);
}

TEST_F(Listening, RejectsWhatItCannotServeAndIgnoresAStaleCookie) {
  open(1);
  for (Hello request : {Hello{.version = 5}, Hello{.type = 2}, Hello{.sequence = -1},
                        Hello{.segment = 155}, Hello{.window = 0}}) {
    request.cookie = cookie(0);
    EXPECT_EQ(word_at(ask(request), 9), 1002);
  }

  peer.send(Hello{.id = 1, .cookie = cookie(-2)}.to(0));
  const std::string answer = ask({.id = 2, .cookie = cookie(-1)});
  EXPECT_EQ(word_at(answer, 3), 2);
  EXPECT_EQ(word_at(answer, 9), -1);

  // That one has filled the backlog.
  EXPECT_EQ(word_at(ask({.id = 3, .cookie = cookie(0)}), 9), 1002);
}

TEST_F(Transport, RendezvousJoinsTwoCallers) {
  make_sockets();
  const int other = listener;
  for (const int sock : {caller, other}) set_option(sock, UDTOPT_RENDEZVOUS, true);
  EXPECT_EQ(connect_to(caller, 9), 5008);
  set_option(other, UDTOPT_SEGMENT_SIZE, 500);
  for (const int sock : {caller, other}) ASSERT_EQ(bind_to(sock, 0), 0);
  EXPECT_EQ(error_of(udt_listen(other, 1)), 5007);

  auto first = std::async(std::launch::async, [&] { return connect_to(caller, port_of(other)); });
  EXPECT_EQ(connect_to(other, port_of(caller)), 0);
  EXPECT_EQ(first.get(), 0);

  const std::string bytes = noise(5000);
  send_all(caller, bytes);
  send_all(other, receive(other, bytes.size()));
  EXPECT_TRUE(receive(caller, bytes.size()) == bytes);
}

}  // namespace
}  // namespace quorin::test
