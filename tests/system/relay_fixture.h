// Fixtures for tests that act as a host in relay mode; see fixture.h.
#pragma once

#include "tests/support/process.h"
#include "tests/support/relay_host.h"
#include "tests/system/fixture.h"

namespace quorin::test {

using standin::RelayScript;

class BehindRelay : public testing::Test, public RelayHost {
 protected:
  void TearDown() override { EXPECT_THAT(relay.seen().violations, testing::IsEmpty()); }

  // The tasks end in their own time, and take their sockets with them.
  bool relay_tasks_end() const {
    return eventually(
        [&] { return relay.tunnels().empty() && udp_sockets_on(kLocalSipPort) == 0; });
  }
};

class InTunnel : public BehindRelay {
 protected:
  void SetUp() override {
    ASSERT_EQ(sign_in_by_relay(), 0);
    ASSERT_TRUE(sip_flows());
  }
};

}  // namespace quorin::test
