#include "session/tasks.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <quorin/threads.h>

#include "runtime/log.h"

namespace quorin {
namespace {

constexpr int kMinWorkers = 8;
constexpr int kMaxWorkers = 20;

using Task = std::function<void()>;

// `mutex` guards the other members.
struct Pool {
  std::mutex mutex;
  std::condition_variable task_ended;
  xx_threadpool_t* tpool = nullptr;
  int unfinished = 0;
};

Pool& pool() {
  static auto& state = *new Pool;
  return state;
}

thread_local bool is_worker = false;

void count_unfinished(int change) {
  const std::lock_guard lock(pool().mutex);
  pool().unfinished += change;
  pool().task_ended.notify_all();
}

xx_threadpool_t* running_pool() {
  const std::lock_guard lock(pool().mutex);
  if (pool().tpool == nullptr) pool().tpool = xx_threadpool_create(kMinWorkers, kMaxWorkers);
  return pool().tpool;
}

void* run(void* argument) {
  is_worker = true;
  try {
    const std::unique_ptr<Task> task(static_cast<Task*>(argument));
    (*task)();
  } catch (const std::exception& error) {
    QLOG_ERROR("a background task failed: %s\n", error.what());
  } catch (...) {
    QLOG_ERROR("a background task failed\n");
  }
  count_unfinished(-1);
  return nullptr;
}

}  // namespace

bool start_pool() noexcept try { return running_pool() != nullptr; } catch (...) {
  return false;
}

bool run_task(Task task) noexcept try {
  xx_threadpool_t* tpool = running_pool();
  if (tpool == nullptr) return false;
  // A pool that exists refuses a task only while it is being deleted, and this one never is.
  auto* queued = new Task(std::move(task));
  count_unfinished(1);
  xx_threadpool_add(tpool, run, queued);
  return true;
} catch (...) {
  return false;
}

int wait_for_idle_pool(std::chrono::milliseconds limit) {
  std::unique_lock lock(pool().mutex);
  const auto others = [] { return pool().unfinished - (is_worker ? 1 : 0); };
  pool().task_ended.wait_for(lock, limit, [&] { return others() == 0; });
  return others();
}

Unawaited::Unawaited() {
  if (is_worker) count_unfinished(-1);
}

Unawaited::~Unawaited() {
  if (is_worker) count_unfinished(1);
}

}  // namespace quorin
