// The one task that signs in again from the saved session, with growing waits.
#pragma once

#include <chrono>
#include <optional>

#include <quorin/events.h>

#include "pbxclient/login/gate.h"
#include "pbxclient/login/timing.h"

namespace quorin {

// Does nothing while the user is logged out, the task runs already, or the app is in the
// background.
void start_relogin();

// The same for a user who is logged out, and who counts as signed in once the task has started.
void start_cache_login(const LoginTicket& ticket, int networkstate);

// The task's decisions.
class ReloginPlan {
 public:
  struct Step {
    std::optional<EventId> event;
    std::optional<std::chrono::milliseconds> wait;  // nothing: the task ends
  };

  // Counts an attempt. True for every tenth, which asks the directory for the relay anew.
  bool begin_attempt();
  Step after_attempt(int result);

  std::chrono::milliseconds wait_for_network();

 private:
  int attempt_ = 0;
  std::chrono::milliseconds retry_wait_ = login_timing.relogin_first_wait;
  std::chrono::milliseconds network_wait_ = login_timing.relogin_first_wait;
};

}  // namespace quorin
