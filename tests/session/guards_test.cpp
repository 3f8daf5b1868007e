#include "session/guards.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "session/tasks.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

// The guards belong to the process: each case leaves them free and admitting, as they begin.
class Guard : public testing::Test {
 protected:
  ~Guard() override {
    for (thread_vars* guard : {&reloginthread(), &qcsudpthread(), &qcstcpthread()}) {
      thread_vars_clean(*guard);
      thread_vars_set_cancreatenow(*guard, true);
    }
  }
};

TEST_F(Guard, AdmitsOneAtATimeAndNeverTheSameInstanceTwice) {
  std::set<int> instances;
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(qcstcp_thread_createtime(), 0);
    EXPECT_EQ(qcstcp_thread_vars_next(), 0);
    EXPECT_EQ(qcstcp_thread_vars_next(), -1);
    instances.insert(qcstcp_thread_createtime());
    qcstcp_thread_vars_clean();
  }
  EXPECT_EQ(instances.size(), 40U);

  thread_vars_set_cancreatenow(qcstcpthread(), false);
  EXPECT_EQ(qcstcp_thread_vars_next(), -1);
}

TEST_F(Guard, StoppedTaskWakesAndLeavesItsSuccessorAdmitted) {
  thread_vars& guard = reloginthread();
  std::promise<void> successor_admitted;
  std::promise<bool> slept_through;
  ASSERT_TRUE(start_guarded_task(guard, [&](Instance self) {
    slept_through.set_value(thread_vars_sleep(guard, self, 1h));
    successor_admitted.get_future().wait();
  }));
  EXPECT_FALSE(start_guarded_task(guard, [](Instance) {}));

  thread_vars_clean(guard);
  EXPECT_FALSE(slept_through.get_future().get());
  const auto successor = thread_vars_next(guard);
  successor_admitted.set_value();
  ASSERT_EQ(wait_for_idle_pool(20s), 0);
  EXPECT_EQ(thread_vars_get(guard), successor);
}

TEST_F(Guard, TaskThatThrowsFreesItsGuard) {
  ASSERT_TRUE(start_guarded_task(reloginthread(), [](Instance) { throw std::bad_alloc(); }));
  ASSERT_EQ(wait_for_idle_pool(20s), 0);
  EXPECT_EQ(thread_vars_get(reloginthread()), 0);
}

TEST(Tasks, TaskThatWaitsForThePoolDoesNotWaitForItself) {
  int others = -1;
  run_task([&] { others = wait_for_idle_pool(1h); });
  ASSERT_EQ(wait_for_idle_pool(20s), 0);
  EXPECT_EQ(others, 0);
}

}  // namespace
}  // namespace quorin
