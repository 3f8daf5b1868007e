#include "runtime/clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <quorin/utils.h>

#include "runtime/text.h"

namespace quorin {
namespace {

// Guards the C library's zone data, which mktime reloads at every call.
std::mutex& zone_mutex() {
  static auto& mutex = *new std::mutex;
  return mutex;
}

}  // namespace

std::tm local_time(std::time_t instant) {
  std::tm time{};
  const std::lock_guard lock(zone_mutex());
  localtime_r(&instant, &time);
  return time;
}

std::string local_time_text(std::time_t instant) {
  const std::tm time = local_time(instant);
  return format("%4d-%02d-%02d %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1, time.tm_mday,
                time.tm_hour, time.tm_min, time.tm_sec);
}

}  // namespace quorin

using namespace quorin;

long utils_datetime_str_2_long(const char* text) try {
  // The bound keeps the sums below, and those of callers who shift the result, from overflowing.
  const auto number_at = [date = view(text)](size_t at) {
    constexpr int kBound = 99'999'999;
    return std::clamp(to_int(date.substr(std::min(at, date.size()))), -kBound, kBound);
  };
  std::tm time{};
  time.tm_year = number_at(0) - 1900;
  time.tm_mon = number_at(5) - 1;
  time.tm_mday = number_at(8);
  time.tm_hour = number_at(11);
  time.tm_min = number_at(14);
  time.tm_sec = number_at(17);
  const std::lock_guard lock(zone_mutex());
  return std::mktime(&time);
} catch (...) {
  return -1;
}

int utils_sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}
