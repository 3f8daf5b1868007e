#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "runtime/memory.h"
#include "runtime/threadpool.h"
#include "tests/support/process.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using Pool = Owned<xx_threadpool_t, xx_threadpool_del>;

// Holds every task that comes to it until it is opened.
struct Gate {
  static void* pass(void* gate) {
    auto& self = *static_cast<Gate*>(gate);
    self.opened.wait();
    ++self.passed;
    return nullptr;
  }

  std::promise<void> open;
  std::shared_future<void> opened = open.get_future();
  std::atomic<int> passed = 0;
};

TEST(Threads, SemaphoreOfOneNameIsSharedAndKeepsItsCount) {
  const std::string name = "quorin-test-" + std::to_string(getpid());
  xx_sem_t first = xx_sem_create(nullptr, 0, name.c_str());
  xx_sem_t second = xx_sem_create(nullptr, 1024, name.c_str());
  ASSERT_NE(first, nullptr);
  auto waiter = std::async(std::launch::async, xx_sem_wait, second);
  EXPECT_EQ(waiter.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(xx_sem_post(first), 0);
  EXPECT_EQ(waiter.get(), 0);

  const std::string file = "/dev/shm/sem." + name + "sem";
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  for (xx_sem_t handle : {first, second, xx_sem_t{}})
    EXPECT_EQ(xx_sem_destroy(handle, name.c_str()), 0);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
}

TEST(Threads, MutexKeepsThreadsApart) {
  struct Counter {
    xx_mutex_t mutex = xx_mutex_create(nullptr);
    int value = 0;
  } counter;
  const auto count = [](void* argument) -> void* {
    auto& shared = *static_cast<Counter*>(argument);
    for (int i = 0; i < 20'000; ++i) {
      xx_mutex_lock(shared.mutex);
      ++shared.value;
      xx_mutex_unlock(shared.mutex);
    }
    return nullptr;
  };
  xx_thread_t threads[4];
  for (xx_thread_t& thread : threads) ASSERT_EQ(xx_create_thread(&thread, count, &counter, 0), 0);
  for (const xx_thread_t thread : threads) EXPECT_EQ(xx_thread_join(thread), 0);
  EXPECT_EQ(counter.value, 80'000);
  EXPECT_EQ(xx_mutex_destroy(counter.mutex), 0);
}

TEST(Pool, SizeFollowsTheLoad) {
  const struct {
    int current, busy, next;
  } cases[] = {{8, 6, 8},    {8, 7, 13},  {13, 10, 13}, {13, 11, 18}, {18, 15, 20}, {20, 20, 20},
               {20, 10, 20}, {20, 9, 15}, {10, 8, 10},  {10, 4, 8},   {8, 0, 8}};
  for (const auto& c : cases) {
    EXPECT_EQ(next_pool_size(c.current, c.busy, 8, 20), c.next) << c.current << ", " << c.busy;
  }
}

TEST(Pool, GrowsForWaitingTasksAndShrinksWithoutLeavingThreads) {
  pool_timing.resize_interval = 5ms;
  const Pool pool(xx_threadpool_create(8, 20));
  const int threads_at_rest = test::thread_count();
  for (int round = 0; round < 3; ++round) {
    Gate gate;
    for (int i = 0; i < 25; ++i) xx_threadpool_add(pool.get(), Gate::pass, &gate);
    EXPECT_TRUE(eventually([&] { return xx_threadpool_work_num(pool.get()) == 20; }));
    EXPECT_EQ(xx_threadpool_num(pool.get()), 20);
    gate.open.set_value();
    ASSERT_TRUE(
        eventually([&] { return gate.passed == 25 && xx_threadpool_num(pool.get()) == 8; }));
    EXPECT_TRUE(eventually([&] { return test::thread_count() == threads_at_rest; }));
  }
}

TEST(Pool, FullQueueBlocksTheCallerAndLosesNothing) {
  Gate gate;
  const Pool pool(xx_threadpool_create(1, 1));
  for (int i = 0; i < 1 + 1024; ++i) ASSERT_EQ(xx_threadpool_add(pool.get(), Gate::pass, &gate), 0);
  auto one_more = std::async(std::launch::async, xx_threadpool_add, pool.get(), Gate::pass, &gate);
  EXPECT_EQ(one_more.wait_for(50ms), std::future_status::timeout);
  gate.open.set_value();
  EXPECT_EQ(one_more.get(), 0);
  EXPECT_TRUE(eventually([&] { return gate.passed == 1026; }));
}

TEST(Pool, DeletionWaitsForTheRunningTaskAndDropsTheRest) {
  Gate gate;
  xx_threadpool_t* pool = xx_threadpool_create(1, 1);
  xx_threadpool_add(pool, Gate::pass, &gate);
  ASSERT_TRUE(eventually([&] { return xx_threadpool_work_num(pool) == 1; }));
  auto deletion = std::async(std::launch::async, xx_threadpool_del, pool);
  // Queues until the deletion has begun; at the latest that refuses a caller who waits for room.
  while (xx_threadpool_add(pool, Gate::pass, &gate) == 0) {
  }
  gate.open.set_value();
  EXPECT_EQ(deletion.get(), 0);
  EXPECT_EQ(gate.passed, 1);
}

TEST(Pool, RefusesBadArguments) {
  EXPECT_EQ(xx_threadpool_create(0, 4), nullptr);
  EXPECT_EQ(xx_threadpool_create(5, 4), nullptr);
  EXPECT_EQ(xx_threadpool_add(nullptr, Gate::pass, nullptr), -1);
  EXPECT_EQ(xx_threadpool_num(nullptr), -1);
  EXPECT_EQ(xx_threadpool_del(nullptr), 0);
}

}  // namespace
}  // namespace quorin
