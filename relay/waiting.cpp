#include "relay/waiting.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>

namespace quorin {
namespace {

int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
}

}  // namespace

void StopSignal::raise() noexcept {
  raised_ = true;
  shutdown(ends_[1].get(), SHUT_WR);
}

bool StopSignal::sleep(std::chrono::milliseconds duration) const {
  wait_for(-1, 0, within(duration, this));
  return !raised();
}

bool wait_for(int fd, short events, const WaitLimit& limit) {
  // poll() skips a negative descriptor.
  pollfd watched[] = {{fd, events, 0}, {limit.stop != nullptr ? limit.stop->fd() : -1, POLLIN, 0}};
  const int ready =
      retry_interrupted([&] { return poll(watched, 2, milliseconds_until(limit.deadline)); });
  if (ready < 0) return false;
  if (ready > 0 && watched[1].revents == 0) return true;
  errno = ready == 0 ? ETIMEDOUT : ECANCELED;
  return false;
}

}  // namespace quorin
