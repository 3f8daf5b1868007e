// The thread pool's rule for its size. The pool itself is declared in <quorin/threads.h>.
#pragma once

#include <chrono>

#include <quorin/threads.h>

namespace quorin {

struct PoolTiming {
  std::chrono::milliseconds resize_interval{1000};
};

// Read once by each new pool.
inline PoolTiming pool_timing;

// The number of workers that a pool should have after one look at its load.
int next_pool_size(int current, int busy, int minimum, int maximum);

}  // namespace quorin
