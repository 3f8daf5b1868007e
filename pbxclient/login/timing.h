#pragma once

#include <chrono>

namespace quorin {

struct LoginTiming {
  std::chrono::milliseconds first_heartbeat{29'000};
  std::chrono::milliseconds heartbeat_after_reply{30'000};
  std::chrono::milliseconds heartbeat_after_miss{3'000};
  std::chrono::milliseconds heartbeat_after_failed_build{1'000};

  std::chrono::milliseconds relogin_first_wait{2'000};
  std::chrono::milliseconds relogin_wait_after_key_failure{500};
  std::chrono::milliseconds relogin_wait_step{2'000};
  std::chrono::milliseconds relogin_longest_wait{180'000};

  std::chrono::milliseconds auto_login_retry{3'000};
  std::chrono::milliseconds sip_change_delay{3'000};  // before the watchdog tells the host

  std::chrono::milliseconds tunnel_grace{1'000};  // for the host's SIP stack to unregister
  std::chrono::milliseconds logout_cleanup{3'100};
  std::chrono::milliseconds exit_cleanup{2'000};

  std::chrono::seconds longest_background{120};  // that the tunnel is trusted to survive
};

// Tests shorten these before the first login; nothing else writes them.
inline LoginTiming login_timing;

}  // namespace quorin
