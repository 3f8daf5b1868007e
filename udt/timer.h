// The transport's clock, and its ways of waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quorin {

// One thread sleeps on a timer and others interrupt it. Times are microseconds of a steady clock.
class CTimer {
 public:
  static constexpr uint64_t kNever = UINT64_MAX;

  static uint64_t getTime() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  }

  static std::chrono::steady_clock::time_point timePoint(uint64_t time) {
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(time));
  }

  // Returns at `time` or on an interruption, also one that came just before the call.
  void sleepto(uint64_t time);
  void interrupt();

  // The process-wide signal that some socket may have become ready. A wait lasts 10 ms at most,
  // which is also all that a missed signal costs.
  static void triggerEvent();
  static void waitForEvent();

 private:
  std::mutex m_Lock;
  std::condition_variable m_Wake;
  bool m_bInterrupted = false;  // Under m_Lock.
};

// Fails with ETHREAD.
std::thread startThread(std::function<void()> body);

}  // namespace quorin
