#pragma once

#include <chrono>

namespace quorin {

struct ControlTiming {
  std::chrono::milliseconds reply_timeout{30'000};
  std::chrono::milliseconds login_step_timeout{20'000};
  std::chrono::milliseconds logout_timeout{2'000};
  std::chrono::milliseconds download_timeout{30'000};

  std::chrono::milliseconds send_gap{10};  // between two records; a PBX may rely on it
  std::chrono::milliseconds send_retry{100};
  std::chrono::milliseconds read_retry{10};

  std::chrono::milliseconds lookup_limit{1'000};
  std::chrono::milliseconds lookup_head_start{200};  // before an earlier lookup's result will do
};

// Tests shorten these before the first connection; nothing else writes them.
inline ControlTiming control_timing;

}  // namespace quorin
