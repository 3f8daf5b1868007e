// The one pool on which all of the session's background work runs.
#pragma once

#include <chrono>
#include <functional>

namespace quorin {

// Makes the pool unless it exists. It then lives as long as the process.
bool start_pool() noexcept;

// Queues a task, starting the pool if need be. An exception that leaves the task is logged and ends
// only that task. False when it will never run.
bool run_task(std::function<void()> task) noexcept;

// Waits until no task is queued or running, other than the one that calls this, or until `limit`
// has passed. Returns the number of those that are left.
int wait_for_idle_pool(std::chrono::milliseconds limit);

// While this lives, that wait does not count the calling task. For a system call that can be
// neither hurried nor broken off.
class Unawaited {
 public:
  Unawaited();
  ~Unawaited();
  Unawaited(const Unawaited&) = delete;
  Unawaited& operator=(const Unawaited&) = delete;
};

}  // namespace quorin
