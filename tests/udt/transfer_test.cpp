// Data between two real sockets: straight, over a bad link, and through the relay.
#include <sstream>
#include <thread>

#include <quorin/udt_congestion.hpp>

#include "standin/relay/forwarder.h"
#include "tests/support/lossy_link.h"
#include "tests/support/scratch.h"
#include "tests/udt/fixture.h"
#include "udt/core.h"

namespace quorin::test {
namespace {

const LinkFaults kBadLink = {.loss = 0.1, .duplication = 0.03, .reordering = 0.05};

// The default control crawls when it meets that much loss before it has measured the link.
class SteadyControl : public CCC {
 public:
  void init() override {
    m_dSendPeriod = 50;
    m_dWindow = 1000;
    setRTO(40000);
  }
};

class Transfer : public Transport {
 protected:
  void use_steady_control() {
    const CCCFactory<SteadyControl> factory;
    ASSERT_EQ(set_option(listener, UDTOPT_CONGESTION_CONTROL, factory), 0);
    ASSERT_EQ(set_option(caller, UDTOPT_CONGESTION_CONTROL, factory), 0);
  }

  void connect_over(const LinkFaults& faults) {
    port = listen_on(listener);
    link.emplace(port, faults);
    connect_sockets(link->port());
  }

  void expect_intact_both_ways(size_t size) {
    const std::string out = noise(size, 1);
    const std::string back = noise(size, 2);
    const std::jthread sender([&] { send_all(caller, out); });
    const std::jthread replier([&] { send_all(accepted, back); });
    const std::jthread reader([&] { EXPECT_TRUE(receive(accepted, size) == out); });
    EXPECT_TRUE(receive(caller, size) == back);
  }

  std::optional<LossyLink> link;
};

TEST_F(Transfer, StreamArrivesIntactBothWays) {
  connect_pair();
  expect_intact_both_ways(4'000'000);
}

TEST_F(Transfer, WorksOverIpv6) {
  make_sockets(SOCK_STREAM, AF_INET6);
  connect_sockets();
  expect_intact_both_ways(100'000);
}

TEST_F(Transfer, SmallestSegmentsAndBuffersStillCarryAStream) {
  make_sockets();
  for (const int sock : {listener, caller}) {
    ASSERT_EQ(set_option(sock, UDTOPT_SEGMENT_SIZE, 156), 0);
    ASSERT_EQ(set_option(sock, UDTOPT_RECV_BUFFER, 1), 0);
  }
  ASSERT_EQ(set_option(caller, UDTOPT_SEND_BUFFER, 1), 0);
  connect_sockets();
  expect_intact_both_ways(1700);
}

TEST_F(Transfer, MegabytesSurviveABadLinkAcrossTheSequenceWrap) {
  make_sockets();
  use_steady_control();
  CUDT::getUDTHandle(caller)->setInitialSeq(CSeqNo::m_iMaxSeqNo - 1000);
  connect_over(kBadLink);
  expect_intact_both_ways(4'000'000);

  const LinkRecord seen = link->seen();
  EXPECT_GT(std::min({seen.lost, seen.duplicated, seen.reordered}), 100);
  EXPECT_GT(statistics(caller).total_retransmissions, 100);
}

TEST_F(Transfer, DefaultControlSurvivesALinkThatTurnsBad) {
  make_sockets();
  connect_over({});
  expect_intact_both_ways(3'000'000);
  link->set_faults(kBadLink);
  expect_intact_both_ways(1'000'000);
}

TEST_F(Transfer, MessagesSurviveABadLinkWholeAndInOrder) {
  make_sockets(SOCK_DGRAM);
  use_steady_control();
  CUDT::getUDTHandle(caller)->setInitialSeq(CSeqNo::m_iMaxSeqNo - 100);
  connect_over(kBadLink);

  const auto message = [](unsigned i) { return noise(1 + i * 397 % 9000, i + 1); };
  for (unsigned i = 0; i < 300; ++i) {
    const std::string bytes = message(i);
    ASSERT_EQ(udt_sendmsg(caller, bytes.data(), bytes.size(), -1, 1), std::ssize(bytes));
  }
  for (unsigned i = 0; i < 300; ++i) ASSERT_TRUE(receive_message(accepted) == message(i)) << i;
}

TEST_F(Transfer, ExpiredMessagesVanishWholeAndSpareTheirNeighbours) {
  make_sockets(SOCK_DGRAM);
  use_steady_control();
  connect_over(kBadLink);

  // Every other message is given up as soon as it needs repair.
  const auto message = [](int i) { return static_cast<char>(i) + noise(5000, i + 1); };
  for (int i = 0; i <= 120; ++i) {
    ASSERT_EQ(udt_sendmsg(caller, message(i).data(), 5001, i % 2 == 0 ? -1 : 0, 1), 5001);
  }
  int received = 0;
  for (int last = -1; last != 120; ++received) {
    const std::string bytes = receive_message(accepted);
    ASSERT_TRUE(bytes == message(bytes[0])) << "after " << last;
    ASSERT_TRUE(bytes[0] == last + 1 || (last % 2 == 0 && bytes[0] == last + 2))
        << "after " << last;
    last = bytes[0];
  }
  EXPECT_LT(received, 121);
}

TEST_F(Transfer, FileSurvivesABadLink) {
  make_sockets();
  use_steady_control();
  connect_over(kBadLink);
  const ScratchDir dir;
  const std::string content = noise(1'000'000);
  put_file(dir / "in", content);

  // More is asked for than the file holds.
  const std::jthread sender([&] {
    int64_t offset = 1000;
    EXPECT_EQ(udt_sendfile2(caller, (dir / "in").c_str(), &offset, 2'000'000, 70'000), 999'000);
    EXPECT_EQ(offset, 1'000'000);
  });
  int64_t offset = 2;
  EXPECT_EQ(udt_recvfile2(accepted, (dir / "out").c_str(), &offset, 999'000, 50'000), 999'000);
  EXPECT_EQ(offset, 999'002);
  EXPECT_TRUE(file_text(dir / "out") == std::string(2, '\0') + content.substr(1000));
}

TEST_F(Transfer, FileFailuresAreReportedToBothSides) {
  connect_pair();
  int64_t offset = 0;
  EXPECT_EQ(error_of(udt_sendfile2(caller, "/nonexistent/file", &offset, 10, 10)), 4004);

  std::istringstream source("0123456789");
  offset = 11;
  EXPECT_EQ(error_of(UDT::sendfile(caller, source, offset, 10, 10)), 4001);
  source.clear();
  offset = 0;
  EXPECT_EQ(error_of(UDT::sendfile(caller, source, offset, 10, 0)), 5003);
  EXPECT_EQ(UDT::sendfile(caller, source, offset, 10, 10), 10);

  // So little would sit unnoticed in the stream's buffer.
  offset = 0;
  EXPECT_EQ(error_of(udt_recvfile2(accepted, "/dev/full", &offset, 10, 10)), 4004);
  EXPECT_EQ(offset, 0);
  EXPECT_TRUE(eventually(
      [&] { return error_of(UDT::sendfile(caller, source, offset = 0, 1, 1)) == 7000; }));
  EXPECT_EQ(UDT::sendfile(caller, source, offset = 0, 1, 1), 1);
}

TEST_F(Transfer, RelayCarriesEachCallerToTheListenerThatItsDomainNames) {
  const int first = udt_socket(AF_INET, SOCK_STREAM, 0);
  const int second = udt_socket(AF_INET, SOCK_STREAM, 0);
  const std::map<std::string, int> ports = {{"first", listen_on(first)},
                                            {"second", listen_on(second)}};
  standin::Forwarder relay([&](const std::string& domain) { return ports.at(domain); });

  // A direct link gets through too, by the second copy of its handshakes.
  for (const char* link_type : {"qcs", "qcs", "custom"}) {
    for (const auto& [domain, server] : {std::pair("first", first), {"second", second}}) {
      caller = udt_socket2(AF_INET, SOCK_STREAM, domain, link_type);
      ASSERT_EQ(connect_to(caller, relay.port()), 0);
      accepted = udt_accept(server, nullptr, nullptr);
      expect_intact_both_ways(50'000);
    }
  }
  EXPECT_EQ(relay.seen().marked, 0);

  // Another channel of this process, which speaks plain, has no effect on this one.
  const int relayed = caller;
  const int relayed_end = accepted;
  connect_pair();
  send_all(relayed, "login", 1);
  EXPECT_EQ(receive(relayed_end, 5), "login");
  EXPECT_EQ(relay.seen().marked, 1);
  EXPECT_GE(relay.seen().tags, 8);
}

}  // namespace
}  // namespace quorin::test
