// The wait on one descriptor, and the turn at a lock held for a whole piece of work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace quorin {

// Waits for one of poll()'s `events`, or an error, on `fd`, up to the deadline. A readable `stop`
// (-1 for none) ends it early and wins over a ready `fd`; a signal neither ends nor prolongs it.
// After false, errno is ETIMEDOUT, ECANCELED or poll()'s own.
bool poll_until(int fd, short events, std::chrono::steady_clock::time_point deadline,
                int stop = -1) noexcept;

// A lock held across a whole piece of work, whose waiters may give up on it. A plain mutex with a
// condition, which the thread sanitizer follows, as it does not a timed mutex.
struct TurnLock {
  std::mutex mutex;  // guards `held`
  std::condition_variable freed;
  bool held = false;
};

// The lock for as long as this lives, unless it could not be had: the wait ends at the deadline,
// or once `wanted` says no, which it is asked every `check`. Not had either when `wanted` says no
// as the lock comes free.
class Turn {
 public:
  Turn(TurnLock& lock, std::chrono::steady_clock::time_point deadline,
       const std::function<bool()>& wanted, std::chrono::milliseconds check);
  ~Turn();
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  explicit operator bool() const { return held_; }

 private:
  TurnLock& lock_;
  bool held_ = false;
};

}  // namespace quorin
