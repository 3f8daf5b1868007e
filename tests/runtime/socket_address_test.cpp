#include "runtime/socket_address.h"

#include <gtest/gtest.h>

namespace quorin {
namespace {

TEST(SocketAddress, OnlyANumericHostOfTheFamilyParses) {
  const struct {
    const char* host;
    int family;
    bool parses;
  } cases[] = {{"127.0.0.1", AF_INET, true},       {"::1", AF_INET6, true},
               {"::ffff:1.2.3.4", AF_INET6, true}, {"::1", AF_INET, false},
               {"127.0.0.1", AF_INET6, false},     {"127.0.0.256", AF_INET, false},
               {"localhost", AF_INET, false},      {"127.0.0.1", AF_UNIX, false},
               {nullptr, AF_INET, false}};
  for (const auto& c : cases) {
    const auto address = parse_address(c.host, 5060, c.family);
    ASSERT_EQ(address.has_value(), c.parses) << (c.host != nullptr ? c.host : "NULL");
    if (!address) continue;
    EXPECT_EQ(address->any.sa_family, c.family);
    EXPECT_EQ(address_size(*address),
              c.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    EXPECT_EQ(host_text(*address, c.family), c.host);
    EXPECT_EQ(port_of(*address, c.family), 5060);
  }
}

TEST(SocketAddress, PortIsInNetworkOrderAndTheGivenFamilyDecidesTheReading) {
  SocketAddress address = any_address(AF_INET6, 0x1234);
  EXPECT_EQ(address.v6.sin6_port, htons(0x1234));
  EXPECT_EQ(host_text(address, AF_INET6), "::");
  EXPECT_EQ(host_text(any_address(AF_INET, 1), AF_INET), "0.0.0.0");

  // A caller's family field may say otherwise; the family that the caller names holds.
  address.v6.sin6_addr.s6_addr[15] = 1;
  address.any.sa_family = AF_INET;
  EXPECT_EQ(host_text(address, AF_INET6), "::1");
  set_port(address, AF_INET6, 7);
  EXPECT_EQ(port_of(address, AF_INET6), 7);
}

TEST(SocketAddress, LookupGivesTheFirstIpv4AddressOfANameOrOfANumber) {
  // Both are answered on this machine: by the hosts file, and without any lookup.
  const auto local = first_ipv4("localhost");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->any.sa_family, AF_INET);
  EXPECT_EQ(host_text(*local, AF_INET), "127.0.0.1");
  EXPECT_EQ(port_of(*local, AF_INET), 0);
  const auto numeric = first_ipv4("10.1.2.3");
  ASSERT_TRUE(numeric);
  EXPECT_EQ(host_text(*numeric, AF_INET), "10.1.2.3");

  EXPECT_FALSE(first_ipv4("::1"));
  EXPECT_FALSE(first_ipv4(nullptr));
}

}  // namespace
}  // namespace quorin
