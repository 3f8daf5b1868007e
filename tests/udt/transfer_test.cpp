// Data between two real sockets.
#include <thread>

#include "tests/udt/fixture.h"

namespace quorin::test {
namespace {

class Transfer : public Transport {
 protected:
  void expect_intact_both_ways(size_t size) {
    const std::string out = noise(size, 1);
    const std::string back = noise(size, 2);
    const std::jthread sender([&] { send_all(caller, out); });
    const std::jthread replier([&] { send_all(accepted, back); });
    const std::jthread reader([&] { EXPECT_TRUE(receive(accepted, size) == out); });
    EXPECT_TRUE(receive(caller, size) == back);
  }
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

}  // namespace
}  // namespace quorin::test
