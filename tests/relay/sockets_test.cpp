/*
 * Exercises the socket layer below the tunnel over real local sockets: readers that take an exact
 * share of a stream, connects that must end, and the tunnel's framed writes. The reading and
 * writing tests use a connected pair whose near end gets the code under test, while the test plays
 * the relay at the far end. The connect tests use a listening or silent loopback port. Several
 * cases depend on full buffers or a full backlog, and long time limits serve to end a test that
 * would otherwise hang.
 */
#include "relay/sockets.h"

#include <gmock/gmock.h>

#include <future>

#include "relay/tunnel.h"
#include "standin/relay/ciphers.h"
#include "standin/relay/listener.h"
#include "tests/relay/plain_socket.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

// Sixteen characters, the size of an AES-128 key.
constexpr std::string_view kKey = "0123456789abcdef";

// A connection whose near end is like the relay's sockets, with so little room that writes are
// short.
struct Connection {
  Connection() {
    auto ends = open_socket_pair();
    near = std::move(ends[0]);
    far = std::move(ends[1]);
    const int size = 1024;
    setsockopt(near.get(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // The near end alone is non-blocking. The far end keeps blocking, so the test's own writes go
    // out whole.
    set_blocking(near.get(), false);
  }

  Descriptor near;
  Descriptor far;
};

TEST(Sockets, ReadersLeaveWhatFollowsInTheStream) {
  const Connection connection;
  const std::string sealed = standin::seal("a reply of three blocks, with its pad", kKey);
  // Everything is in the stream before the first read, so a reader that takes a byte too many
  // spoils the one after it.
  kp_write(connection.far.get(), pack_tunnel_heartbeat_data() + sealed + sealed + "next", {});

  const int fd = connection.near.get();
  const WaitLimit limit = within(20s);
  EXPECT_THAT(read_tunnel_data_head(fd, limit), testing::Optional(testing::FieldsAre(3, 0)));
  // The text has 37 bytes and fills three blocks, 48 bytes, when sealed. This reader's size is a
  // ceiling that must exceed the reply, hence 49; the next one takes the exact length.
  EXPECT_EQ(read_tunnel_ctl_data(fd, kKey, 49, limit), "a reply of three blocks, with its pad");
  EXPECT_EQ(read_tunnel_aes_data(fd, kKey, 48, limit), "a reply of three blocks, with its pad");
  EXPECT_EQ(read_tunnel_data(fd, 4, limit), "next");
}

TEST(Sockets, AReplyThatIsTooLongOrCutShortIsUnreadable) {
  Connection connection;
  // 240 bytes are 15 full blocks. The pad adds another, which makes 256 and reaches the limit
  // given below.
  const std::string sealed = standin::seal(std::string(240, 'x'), kKey);
  kp_write(connection.far.get(), sealed, {});
  EXPECT_FALSE(read_tunnel_ctl_data(connection.near.get(), kKey, 256, {}));

  connection = Connection();
  kp_write(connection.far.get(), sealed.substr(0, 32), {});
  // Closing the far end after two blocks turns the missing rest into an end of stream, so the
  // reader has a reason to stop.
  connection.far.reset();
  EXPECT_FALSE(read_tunnel_ctl_data(connection.near.get(), kKey, 1024, {}));
}

TEST(Sockets, ConnectsOnlyToAPortThatListens) {
  // Bound but not yet listening, so a connect to its port is refused at once.
  const Descriptor server = test::plain_socket(SOCK_STREAM);
  const Endpoint peer = loopback(AF_INET, standin::local_port(server.get()));
  EXPECT_FALSE(bindtcpsocket(peer, {}));
  EXPECT_FALSE(bindtcpsocket2(peer));

  ASSERT_EQ(listen(server.get(), 8), 0);
  EXPECT_TRUE(bindtcpsocket(peer, {}));
  EXPECT_TRUE(bindtcpsocket2(peer));
  // The system would take the one for this machine, and the other for the port that listens.
  EXPECT_FALSE(bindtcpsocket({"no address", AF_INET, peer.port}, {}));
  EXPECT_FALSE(bindtcpsocket({peer.address, AF_INET, peer.port + 65536}, {}));
}

TEST(Sockets, AnUnansweredConnectEndsAtItsDeadlineOrAtAStop) {
  // Once its backlog is full, a port drops further connects without an answer.
  const Descriptor server = test::plain_socket(SOCK_STREAM);
  ASSERT_EQ(listen(server.get(), 1), 0);
  const Endpoint peer = loopback(AF_INET, standin::local_port(server.get()));
  std::vector<Descriptor> waiting;
  do {
    // The connections are kept, because they have to go on filling the backlog. The loop ends at
    // the first connect that gets no answer in 100 ms, or after 16.
    waiting.push_back(bindtcpsocket(peer, within(100ms)));
  } while (waiting.back() && waiting.size() < 16);
  ASSERT_FALSE(waiting.back());

  StopSignal stop;
  // This connect has a stop signal but no deadline. It is still waiting after 50 ms, so its end
  // can be put down to the signal.
  auto connect = std::async(std::launch::async, [&] { return bindtcpsocket(peer, {&stop}); });
  EXPECT_EQ(connect.wait_for(50ms), std::future_status::timeout);
  stop.raise();
  EXPECT_EQ(connect.wait_for(20s), std::future_status::ready);
}

TEST(TunnelWrites, FramesOfSeveralThreadsArriveWhole) {
  constexpr int kFramesEach = 100;
  Connection connection;
  Tunnel tunnel(std::move(connection.near), "PBX1", {});
  std::vector<std::future<void>> writers;
  for (const char letter : {'a', 'b', 'c'}) {
    writers.push_back(std::async(std::launch::async, [&tunnel, letter] {
      // 4096 bytes and the 16-byte head make the 4112 that each send has to report.
      const auto frame = pack_tunnel_data(TUNNEL_SIP_DATA, std::string(4096, letter));
      for (int i = 0; i < kFramesEach; ++i) EXPECT_EQ(tunnel.send(frame.value()), 4112);
    }));
  }

  // Reading here is what lets the writers go on, as the small buffer holds far less than their 300
  // frames.
  for (int i = 0; i < 3 * kFramesEach; ++i) {
    const auto frame = read_tunnel_data(connection.far.get(), 4112, within(20s));
    ASSERT_TRUE(frame);
    // The last byte tells which thread wrote the frame, and the whole frame is then compared with
    // that thread's. Bytes of another writer in between would differ.
    ASSERT_TRUE(frame == pack_tunnel_data(TUNNEL_SIP_DATA, std::string(4096, frame->back()))) << i;
  }
}

TEST(TunnelWrites, AClosedPeerRaisesNoSignal) {
  Connection connection;
  Tunnel tunnel(std::move(connection.near), "PBX1", {});
  // Writing to a closed peer raises SIGPIPE by default, which would end the whole test process.
  // The send must return -1 instead.
  connection.far.reset();
  EXPECT_EQ(tunnel.send(pack_tunnel_heartbeat_data()), -1);
}

TEST(TunnelWrites, NothingFollowsAFrameThatGotStuck) {
  // A short limit for this one send. The timing is shared by the whole process, so it is put back
  // right after.
  relay_timing.exchange = 50ms;
  Connection connection;
  Tunnel tunnel(std::move(connection.near), "PBX1", {});
  // A megabyte can't fit into the buffers and nobody reads, so the send gives up with part of the
  // frame already in the stream. Another frame would be read as the rest of it.
  EXPECT_EQ(tunnel.send(std::string(1 << 20, 'x')), -1);
  relay_timing = {};

  const WaitLimit limit = within(20s);
  char area[4096];
  ssize_t count = 0;
  do {
    count = kp_read(connection.far.get(), area, limit);
  } while (count > 0);
  // After the part that did get through comes a clean end of stream, and not a timeout, which
  // would leave a different count.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(tunnel.send(pack_tunnel_heartbeat_data()), -1);
}

}  // namespace
}  // namespace quorin
