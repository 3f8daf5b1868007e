// The wall clock and the local time zone. Intervals use std::chrono::steady_clock instead.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace quorin {

// Seconds since 1970.
inline int64_t now_seconds() noexcept {
  return std::time(nullptr);
}

std::tm local_time(std::time_t instant);

// "YYYY-MM-DD HH:MM:SS" in the local zone.
std::string local_time_text(std::time_t instant);

}  // namespace quorin
