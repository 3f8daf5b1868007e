// Raising events. The host's callback runs on the raising thread and may call back into the
// library, so no lock may be held around any of these.
#pragma once

#include <atomic>

#include <quorin/events.h>

#include "runtime/memory.h"

namespace quorin {

// 1 until the first login and after a logout. Most events are then dropped.
inline std::atomic<int> g_logout_status = 1;

inline void raise_event(EventId id) noexcept {
  pbxapp_add_event(id, nullptr, 0, nullptr);
}

// For the event that tells the host why nobody is signed in any more, which comes after that.
void raise_event_even_if_logged_out(EventId id) noexcept;

template <class Record>
void raise_event(EventId id, const Record& payload) noexcept {
  pbxapp_add_event(id, allocate_copy(payload).release(), sizeof payload, nullptr);
}

}  // namespace quorin
