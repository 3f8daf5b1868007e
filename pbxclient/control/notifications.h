// Turning the PBX's notifications into events for the host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pbxclient/cdr/store.h"
#include "pbxclient/control/message.h"
#include "runtime/memory.h"

namespace quorin {

struct EventContent {
  HostPtr<void> data;
  int len = 0;
  std::array<int, 3> counters{};  // contactversion, totalnotify, curnotify
};

// The content that follows from the text alone, which leaves out the events of a call record and of
// the SIP account. Nothing for a list whose count can't be true.
std::optional<EventContent> read_notification(const Notification& notification);

// Updates the session or the call-record store where the notification asks for it, and raises its
// event. `store` is how the connection's login lets it write to the call-record store. The
// caller holds no lock.
void handleReceivedEvent(const Notification& notification, const WriteStart& store);

}  // namespace quorin
