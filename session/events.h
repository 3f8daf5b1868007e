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

template <class Record>
void raise_event(EventId id, const Record& payload) noexcept {
  pbxapp_add_event(id, allocate_copy(payload).release(), sizeof payload, nullptr);
}

}  // namespace quorin
