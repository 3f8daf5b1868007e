#pragma once

#include <cstdint>

namespace quorin {

// Whether the tunnel must be taken for dead after a stay in the background. In seconds since 1970.
bool tunnel_is_stale(int64_t background_time, int64_t now);

// Has the end of the process stop our tasks first. Only the first call does anything.
void stop_tasks_at_exit();

}  // namespace quorin
