#include "runtime/waiting.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "runtime/platform.h"

namespace quorin {
namespace {

int milliseconds_until(std::chrono::steady_clock::time_point deadline) noexcept {
  const auto now = std::chrono::steady_clock::now();
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
}

}  // namespace

bool poll_until(int fd, short events, std::chrono::steady_clock::time_point deadline,
                int stop) noexcept {
  // poll() skips a negative descriptor.
  pollfd watched[] = {{fd, events, 0}, {stop, POLLIN, 0}};
  const int ready =
      retry_interrupted([&] { return poll(watched, 2, milliseconds_until(deadline)); });
  if (ready < 0) return false;
  if (ready > 0 && watched[1].revents == 0) return true;
  errno = ready == 0 ? ETIMEDOUT : ECANCELED;
  return false;
}

Turn::Turn(TurnLock& lock, std::chrono::steady_clock::time_point deadline,
           const std::function<bool()>& wanted, std::chrono::milliseconds check)
    : lock_(lock) {
  std::unique_lock guard(lock_.mutex);
  while (lock_.held && wanted() && std::chrono::steady_clock::now() < deadline) {
    lock_.freed.wait_for(guard, check);
  }
  held_ = !lock_.held && wanted();
  if (held_) lock_.held = true;
}

Turn::~Turn() {
  if (!held_) return;
  {
    const std::lock_guard guard(lock_.mutex);
    lock_.held = false;
  }
  lock_.freed.notify_one();
}

}  // namespace quorin
