/*
 * Runs tasks on a set of threads that grows and shrinks with the load. Adders put tasks into a
 * ring of fixed size and wait while it is full; workers take the oldest first and run it outside
 * the mutex. At each interval a manager thread compares the busy workers with the total, then
 * starts more or asks some to retire, and it joins those that did. Deleting the pool turns waiting
 * adders away, lets running tasks finish and drops the queued ones.
 */
#include "runtime/threadpool.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quorin {

// With 10 threads, 9 busy ones give 15 and 4 give 5, within the limits; from 5 to 8 nothing
// changes. The gap between the thresholds keeps a steady load from resizing the pool back and
// forth.
int next_pool_size(int current, int busy, int minimum, int maximum) {
  constexpr int kStep = 5;
  if (busy > 0.8 * current) return std::min(current + kStep, maximum);
  if (busy < 0.5 * current) return std::max(current - kStep, minimum);
  return current;
}

}  // namespace quorin

struct xx_threadpool_t {
 public:
  xx_threadpool_t(int minimum, int maximum) : minimum_(minimum), maximum_(maximum) {}

  ~xx_threadpool_t() {
    std::unique_lock lock(mutex_);
    exiting_ = true;
    work_.notify_all();
    room_.notify_all();
    manager_wake_.notify_all();
    // Callers that wait for room are about to be refused, and still need the pool for that.
    room_.wait(lock, [this] { return blocked_adders_ == 0; });
    lock.unlock();

    // The manager goes first, because it adds to and removes from `workers_`. The mutex is free by
    // now, as the threads need it to end.
    if (manager_.joinable()) manager_.join();
    for (Worker& worker : workers_) worker.thread.join();
  }

  // Apart from the constructor, so that the destructor ends the threads of a failed start.
  void start() {
    const std::lock_guard lock(mutex_);
    grow_to(minimum_);
    manager_ = std::thread(&xx_threadpool_t::manage, this, quorin::pool_timing.resize_interval);
  }

  bool add(xx_task_fn function, void* argument) {
    std::unique_lock lock(mutex_);
    // Counted under the mutex, so that the destructor can't free the pool while a caller is still
    // in the wait.
    ++blocked_adders_;
    room_.wait(lock, [this] { return exiting_ || queued_ < ring_.size(); });
    --blocked_adders_;
    if (exiting_) {
      // The destructor waits on `room_` too, for the count to reach 0.
      room_.notify_all();
      return false;
    }
    // The first free slot: with head 1020 and 10 queued, (1020 + 10) % 1024 = 6.
    ring_[(head_ + queued_++) % ring_.size()] = {function, argument};
    work_.notify_one();
    return true;
  }

  int current() {
    const std::lock_guard lock(mutex_);
    return current_;
  }

  int busy() {
    const std::lock_guard lock(mutex_);
    return busy_;
  }

 private:
  struct Task {
    xx_task_fn function;
    void* argument;
  };

  struct Worker {
    std::thread thread;
    bool retired = false;
  };

  void grow_to(int size) {
    for (; current_ < size; ++current_) {
      // Needs the mutex held. The worker keeps a reference to its list node, which splice() moves
      // without changing its address. If the thread can't start, `workers_` and `current_` are
      // still untouched.
      std::list<Worker> added(1);
      added.front().thread = std::thread(&xx_threadpool_t::work, this, std::ref(added.front()));
      workers_.splice(workers_.end(), added);
    }
  }

  void work(Worker& self) {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return exiting_ || retire_requests_ > 0 || queued_ > 0; });
      if (exiting_) return;
      // Queued work comes before retirement, so only an idle worker leaves.
      if (queued_ == 0) break;

      // Copied, since an adder may reuse the slot once the mutex is released.
      const Task task = ring_[head_];
      head_ = (head_ + 1) % ring_.size();
      --queued_;
      ++busy_;
      room_.notify_one();
      lock.unlock();
      task.function(task.argument);
      lock.lock();
      --busy_;
    }
    --retire_requests_;
    --current_;
    self.retired = true;
    manager_wake_.notify_one();
  }

  // A worker lets go of the mutex for the last time after it marks itself, so this can't block on
  // it.
  void join_retired() {
    workers_.remove_if([](Worker& worker) {
      // Destroying a std::thread that is still joinable would end the process.
      if (worker.retired) worker.thread.join();
      return worker.retired;
    });
  }

  void resize() {
    const int size = quorin::next_pool_size(current_, busy_, minimum_, maximum_);
    // Set anew rather than added to, so requests that no worker has met yet aren't counted twice.
    // 20 threads with 5 busy give 15, hence 5 requests.
    retire_requests_ = std::max(current_ - size, 0);
    if (retire_requests_ > 0) work_.notify_all();
    grow_to(size);
  }

  void manage(std::chrono::milliseconds interval) try {
    std::unique_lock lock(mutex_);
    auto due = std::chrono::steady_clock::now() + interval;
    while (!exiting_) {
      // A retiring worker wakes the manager early, just to be joined; `due` stays, so that this
      // doesn't put off the next resize.
      if (manager_wake_.wait_until(lock, due) == std::cv_status::timeout && !exiting_) {
        resize();
        due = std::chrono::steady_clock::now() + interval;
      }
      join_retired();
    }
  } catch (const std::exception&) {
    // The system has no more threads to give: the pool goes on at the size that it has.
  }

  const int minimum_;
  const int maximum_;
  std::thread manager_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable work_;
  std::condition_variable room_;
  std::condition_variable manager_wake_;
  std::array<Task, 1024> ring_{};
  size_t head_ = 0;
  size_t queued_ = 0;
  std::list<Worker> workers_;
  int current_ = 0;
  int busy_ = 0;
  int retire_requests_ = 0;
  int blocked_adders_ = 0;
  bool exiting_ = false;
};

xx_threadpool_t* xx_threadpool_create(int minimum, int maximum) try {
  if (minimum < 1 || maximum < minimum) return nullptr;
  auto pool = std::make_unique<xx_threadpool_t>(minimum, maximum);
  // If this throws, the destructor joins the threads already started.
  pool->start();
  return pool.release();
} catch (...) {
  return nullptr;
}

int xx_threadpool_add(xx_threadpool_t* pool, xx_task_fn task, void* argument) {
  return pool != nullptr && task != nullptr && pool->add(task, argument) ? 0 : -1;
}

int xx_threadpool_del(xx_threadpool_t* pool) {
  // Blocks until the running tasks return, so it must not be called from one of them.
  delete pool;
  return 0;
}

int xx_threadpool_num(xx_threadpool_t* pool) {
  return pool != nullptr ? pool->current() : -1;
}

int xx_threadpool_work_num(xx_threadpool_t* pool) {
  return pool != nullptr ? pool->busy() : -1;
}
