#pragma once

#include <mutex>
#include <utility>

namespace quorin {

// A value together with its lock, so that there is no way to the one past the other.
template <class T>
class Guarded {
 public:
  // Runs `work(value)` under the lock and returns its result by value. The work must be short: no
  // waiting, no other lock, no call to the host.
  template <class Work>
  auto with(Work&& work) {
    const std::lock_guard lock(mutex_);
    return std::forward<Work>(work)(value_);
  }

  T copy() {
    return with([](const T& value) { return value; });
  }

  void set(T replacement) {
    with([&](T& value) { value = std::move(replacement); });
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace quorin
