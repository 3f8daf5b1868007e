#include "runtime/waiting.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "runtime/platform.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

TEST(Waiting, EndsWhenReadyOrAtTheDeadlineOrAtAStopWhichWins) {
  auto ends = open_socket_pair();
  auto stop = open_socket_pair();
  const int fd = ends[0].get();
  EXPECT_FALSE(poll_until(fd, POLLIN, steady_clock::now()));
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_TRUE(poll_until(fd, POLLOUT, steady_clock::time_point::max(), stop[0].get()));

  ASSERT_EQ(send_without_signal(ends[1].get(), "x"), 1);
  EXPECT_TRUE(poll_until(fd, POLLIN, steady_clock::time_point::max()));
  shutdown(stop[1].get(), SHUT_WR);
  EXPECT_FALSE(poll_until(fd, POLLIN, steady_clock::time_point::max(), stop[0].get()));
  EXPECT_EQ(errno, ECANCELED);
}

std::atomic<int> signals = 0;

TEST(Waiting, SignalsDoNotEndTheWait) {
  struct sigaction action = {};
  struct sigaction before = {};
  action.sa_handler = [](int) { ++signals; };
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);

  // Of several signals, most come while the waiter is inside poll().
  auto ends = open_socket_pair();
  std::atomic<bool> ended = false;
  bool ready = false;
  std::thread waiter([&] {
    ready = poll_until(ends[0].get(), POLLIN, steady_clock::now() + 20s);
    ended = true;
  });
  for (int tries = 0; !ended && signals < 10 && tries < 20'000; ++tries) {
    pthread_kill(waiter.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(ended);
  EXPECT_EQ(send_without_signal(ends[1].get(), "x"), 1);
  waiter.join();
  EXPECT_TRUE(ready);
  sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace
}  // namespace quorin
