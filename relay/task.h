#pragma once

#include <atomic>

#include "relay/waiting.h"
#include "session/guards.h"

namespace quorin {

// False from a start of the tasks to their stop.
inline std::atomic<bool> g_qcs_exit = true;

// What a relay task is given when its guard admits it. An ending task may overlap its successor, so
// it goes by these and never by g_qcs_exit, which may already be the successor's.
struct Admission {
  thread_vars& guard;
  Instance instance;
  const StopSignal& stop;

  bool is_current() const { return !stop.raised() && thread_vars_get(guard) == instance; }
};

}  // namespace quorin
