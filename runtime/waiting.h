// The wait on one descriptor.
#pragma once

#include <chrono>

namespace quorin {

// Waits for one of poll()'s `events`, or an error, on `fd`, up to the deadline. A readable `stop`
// (-1 for none) ends it early and wins over a ready `fd`; a signal neither ends nor prolongs it.
// After false, errno is ETIMEDOUT, ECANCELED or poll()'s own.
bool poll_until(int fd, short events, std::chrono::steady_clock::time_point deadline,
                int stop = -1) noexcept;

}  // namespace quorin
