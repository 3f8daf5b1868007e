// What every piece of the transport uses: its intervals, its errors and its random numbers.
#pragma once

#include <chrono>
#include <cstdint>

#include <quorin/udt.hpp>

namespace quorin {

// The transport's intervals. Its threads read them without a lock, so a test that shortens one
// does so while the transport is stopped.
struct UdtTiming {
  using Interval = std::chrono::microseconds;

  Interval connect = std::chrono::seconds(3);
  Interval rendezvous = std::chrono::seconds(30);
  Interval request_spacing = std::chrono::milliseconds(250);
  Interval cookie_life = std::chrono::minutes(1);

  Interval min_expiration = std::chrono::milliseconds(300);
  Interval fatal_silence = std::chrono::seconds(5);

  // How long a socket without traffic goes unchecked. The last packets of a burst reach the reader
  // only with the acknowledgement that such a check sends, so it is as short as the ACK period.
  Interval timer_check = std::chrono::milliseconds(10);

  // The same for a port that has been silent this long, where no acknowledgement can be due.
  Interval idle_timer_check = std::chrono::milliseconds(100);

  Interval collector_period = std::chrono::seconds(1);
  Interval closed_listener_stay = std::chrono::seconds(3);
  Interval closed_socket_stay = std::chrono::seconds(1);
};

inline constinit UdtTiming udt_timing;

// An interval in the unit of CTimer::getTime().
inline uint64_t ticks(UdtTiming::Interval interval) {
  return static_cast<uint64_t>(interval.count());
}

// The error with one of CUDTException's codes.
inline CUDTException udtError(int code, int systemError = 0) {
  return CUDTException(code / 1000, code % 1000, systemError);
}

// Uniform in 0..0x7FFFFFFF, and independent of the host's rand().
int32_t random31();

}  // namespace quorin
