#include "pbxclient/login/session_end.h"

#include "pbxclient/control/connection.h"
#include "pbxclient/login/gate.h"
#include "relay/relay.h"
#include "session/events.h"
#include "session/guards.h"

namespace quorin {

bool end_session(const LoginTicket& ticket, SessionEnd how) {
  return ticket.end_relogins([how](bool relogin_has_turn) {
    if (how == SessionEnd::kNobodySignedIn) {
      g_logout_status = 1;
    } else {
      thread_vars_set_cancreatenow(reloginthread(), false);
      // A login of the host's that is still connecting goes on: the user has only looked at
      // another app. A re-login's connection goes whatever its state, or it would open after this.
      const std::shared_ptr<Connection> connection = current_connection();
      if (relogin_has_turn || connection->is_open()) pbxapp_clean_data(connection);
    }
    exit_qcs_thread();
  });
}

}  // namespace quorin
