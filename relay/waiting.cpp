#include "relay/waiting.h"

#include <sys/socket.h>

#include "runtime/waiting.h"

namespace quorin {

void StopSignal::raise() noexcept {
  raised_ = true;
  shutdown(ends_[1].get(), SHUT_WR);
}

bool StopSignal::sleep(std::chrono::milliseconds duration) const {
  wait_for(-1, 0, within(duration, this));
  return !raised();
}

bool wait_for(int fd, short events, const WaitLimit& limit) {
  return poll_until(fd, events, limit.deadline, limit.stop != nullptr ? limit.stop->fd() : -1);
}

}  // namespace quorin
