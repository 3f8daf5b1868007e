#pragma once

#include <cstdint>

namespace quorin {

// Whether the tunnel must be taken for dead after a stay in the background. In seconds since 1970.
bool tunnel_is_stale(int64_t background_time, int64_t now);

// Has the end of this process stop the tasks that it starts, before anything else of the library is
// torn down. The first call in a process's memory decides which process that is: a child forked
// after it has none of them to stop.
void stop_tasks_at_exit();

}  // namespace quorin
