// Fixtures for tests that act as a host in relay mode; see fixture.h.
#pragma once

#include <chrono>
#include <thread>

#include "relay/waiting.h"
#include "tests/support/process.h"
#include "tests/support/relay_host.h"
#include "tests/system/fixture.h"

namespace quorin::test {

using standin::RelayScript;

class BehindRelay : public testing::Test, public RelayHost {
 protected:
  BehindRelay() { ++cases_begun_; }
  void TearDown() override { EXPECT_THAT(relay.seen().violations, testing::IsEmpty()); }

  // A forced reconnect within two seconds of a loss of the tunnel is taken for part of that loss,
  // and ignored. An earlier case in this process lost its tunnel by the time it ended.
  void wait_out_earlier_losses() const {
    if (cases_begun_ == 1) return;
    std::this_thread::sleep_until(begun_ + RelayTiming{}.forced_reconnect_gap);
  }

  // The tasks end in their own time, and take their sockets with them.
  bool relay_tasks_end() const {
    return eventually(
        [&] { return relay.tunnels().empty() && udp_sockets_on(kLocalSipPort) == 0; });
  }

 private:
  static inline int cases_begun_ = 0;
  const std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
};

class InTunnel : public BehindRelay {
 protected:
  void SetUp() override {
    ASSERT_EQ(sign_in_by_relay(), 0);
    ASSERT_TRUE(sip_flows());
  }
};

}  // namespace quorin::test
