// Guards that keep a kind of background task to one instance.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include <quorin/guards.h>

namespace quorin {

// Tells one admission from every other of its guard. Never 0.
using Instance = int;

// `mutex` guards the other members, and nothing else is locked while it is held.
struct thread_vars {
  std::mutex mutex;
  std::condition_variable changed;
  Instance instancemark = 0;  // 0 while none is admitted, or the admitted one was told to stop
  Instance counter = 0;       // the last one given out
  bool cancreatenow = true;
};

thread_vars& reloginthread();
thread_vars& qcsudpthread();
thread_vars& qcstcpthread();

// Admits an instance, unless one is admitted or `cancreatenow` is off.
std::optional<Instance> thread_vars_next(thread_vars& guard);

// Switching it off does not stop a task that is running.
void thread_vars_set_cancreatenow(thread_vars& guard, bool allowed);

// The admitted instance, or 0. A task goes on only while this is its own.
Instance thread_vars_get(thread_vars& guard);

// Tells the admitted task to stop, wakes it from thread_vars_sleep(), and makes room for the next.
void thread_vars_clean(thread_vars& guard);

// The same, but only while `instance` is the admitted one: a task that ends late must not free the
// guard of its successor.
void thread_vars_release(thread_vars& guard, Instance instance);

// Sleeps, but no longer than `instance` stays admitted. Returns whether it still is.
bool thread_vars_sleep(thread_vars& guard, Instance instance, std::chrono::milliseconds duration);

// Runs the task on the pool if the guard admits it, and releases its instance however it ends.
bool start_guarded_task(thread_vars& guard, std::function<void(Instance)> task);

}  // namespace quorin
