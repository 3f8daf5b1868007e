// A session that has just signed in through the stand-in relay, with the relay's tasks not started.
#pragma once

#include <gmock/gmock.h>

#include "relay/relay.h"
#include "relay/sockets.h"
#include "runtime/text.h"
#include "session/events.h"
#include "session/session.h"
#include "standin/relay/relay.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/udp_peer.h"

namespace quorin::test {

using namespace std::chrono_literals;

using standin::RelayAnswer;
using standin::RelayScript;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Longer than a test may take: a wait of this length ends by a stop or not at all.
inline constexpr auto kForever = std::chrono::minutes(30);

class RelayTest : public testing::Test {
 protected:
  explicit RelayTest(const standin::RelayOptions& options = {});
  ~RelayTest() override;

  // Starts the tasks, and waits until the tunnel is up and the SIP port is bound.
  [[nodiscard]] static bool start();

  // Waits until the relay has seen this many authentications and the tunnel is up.
  [[nodiscard]] bool tunnel_is_up_after(size_t authentications) const;

  // Waits until the pool has no task left.
  [[nodiscard]] static bool tasks_end();

  // The host's SIP stack. It waits for a message, and gives an empty one if none comes.
  void phone_sends(std::string_view message) const;
  std::string phone_receives() const;

  // Sends from the phone and returns the next message that the relay gets.
  std::string through_tunnel(std::string_view message) const;

  // Whether a message gets from the phone to the relay, and another one back.
  [[nodiscard]] bool sip_flows();

  static std::vector<int> events();

  // What the host does inside its callback for the next event.
  static void on_event(std::function<void()> action);

  std::string log() const { return file_text(scratch_ / "sdk.log"); }
  int count_in_log(std::string_view text) const;

  standin::Relay relay_;

 private:
  ScratchDir scratch_;
  const Endpoint sip_port_;
  const Descriptor phone_;
};

}  // namespace quorin::test
