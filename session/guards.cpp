#include "session/guards.h"

#include <climits>
#include <memory>

#include "runtime/log.h"
#include "session/tasks.h"

namespace quorin {

thread_vars& reloginthread() {
  static auto& guard = *new thread_vars;
  return guard;
}

thread_vars& qcsudpthread() {
  static auto& guard = *new thread_vars;
  return guard;
}

thread_vars& qcstcpthread() {
  static auto& guard = *new thread_vars;
  return guard;
}

std::optional<Instance> thread_vars_next(thread_vars& guard) {
  const std::lock_guard lock(guard.mutex);
  if (guard.instancemark != 0 || !guard.cancreatenow) return std::nullopt;
  guard.counter = guard.counter % INT_MAX + 1;
  guard.instancemark = guard.counter;
  return guard.instancemark;
}

void thread_vars_set_cancreatenow(thread_vars& guard, bool allowed) {
  const std::lock_guard lock(guard.mutex);
  guard.cancreatenow = allowed;
}

Instance thread_vars_get(thread_vars& guard) {
  const std::lock_guard lock(guard.mutex);
  return guard.instancemark;
}

void thread_vars_clean(thread_vars& guard) {
  thread_vars_release(guard, thread_vars_get(guard));
}

void thread_vars_release(thread_vars& guard, Instance instance) {
  const std::lock_guard lock(guard.mutex);
  if (guard.instancemark != instance) return;
  guard.instancemark = 0;
  guard.changed.notify_all();
}

bool thread_vars_sleep(thread_vars& guard, Instance instance, std::chrono::milliseconds duration) {
  std::unique_lock lock(guard.mutex);
  return !guard.changed.wait_for(lock, duration, [&] { return guard.instancemark != instance; });
}

bool start_guarded_task(thread_vars& guard, std::function<void(Instance)> task) {
  const std::optional<Instance> instance = thread_vars_next(guard);
  if (!instance) return false;
  // Shared with the task, so that the guard is freed whether that returns, throws or never runs.
  std::shared_ptr<thread_vars> admission(
      &guard, [instance](thread_vars* vars) { thread_vars_release(*vars, *instance); });
  return run_task(
      [held = std::move(admission), body = std::move(task), instance] { body(*instance); });
}

}  // namespace quorin

using namespace quorin;

int qcsudp_thread_vars_clean() try {
  QLOG_DEBUG("QCS_DEBUG clean qcs udp thread.\n");
  thread_vars_clean(qcsudpthread());
  return 0;
} catch (...) {
  return -1;
}

int qcstcp_thread_vars_clean() try {
  QLOG_DEBUG("QCS_DEBUG clean qcs tcp thread.\n");
  thread_vars_clean(qcstcpthread());
  return 0;
} catch (...) {
  return -1;
}

int qcstcp_thread_vars_next() try {
  return thread_vars_next(qcstcpthread()) ? 0 : -1;
} catch (...) {
  return -1;
}

int qcstcp_thread_createtime() try { return thread_vars_get(qcstcpthread()); } catch (...) {
  return 0;
}
