// Finds out whether a SIP registration failed because the account was changed on the PBX.
#pragma once

#include <cstdint>
#include <optional>

#include <quorin/records.h>

namespace quorin {

struct RegisterInfo {
  int64_t failcount = 0;            // counted failures since the last success
  std::optional<int64_t> lasttime;  // the second in which the last check started
};

struct RegisterVerdict {
  int result;  // for the host
  bool start_check;
};

// Counts the outcome of one attempt, reported in the second `now`.
RegisterVerdict count_registration(RegisterInfo& info, int code, int64_t now) noexcept;

// Whether the SIP stack, which registers with `server`, would have to do so differently.
bool sip_account_differs(const ServerInfo& server, const SipExtensionInfo& account) noexcept;

void reset_register_watchdog();

}  // namespace quorin
