/*
 * Watches a login's connection by sending heartbeats at intervals that depend on how the last one
 * went. Misses add up until a reply clears them, and too many lead to a re-login unless the
 * connection was closed.
 */
#include "pbxclient/login/heartbeat.h"

#include "pbxclient/login/relogin.h"
#include "pbxclient/login/timing.h"
#include "relay/relay.h"
#include "runtime/log.h"
#include "session/log_rotation.h"
#include "session/session.h"
#include "session/tasks.h"

namespace quorin {
namespace {

constexpr int kMaxMisses = 3;
constexpr int kBeatsPerTunnelBeat = 3;

void cb_pthread_heartbeat(const std::shared_ptr<Connection>& connection) {
  int misses = 0;
  int beats = 0;
  std::chrono::milliseconds pause = login_timing.first_heartbeat;
  while (misses < kMaxMisses && connection->sleep(pause)) {
    pbxapp_check_log_limit();
    std::optional<Request> request = build_req_data(connection, HEARTBEAT);
    if (!request) {
      // A request that can't be built counts as a miss, but not towards the tunnel's beat.
      ++misses;
      pause = login_timing.heartbeat_after_failed_build;
      continue;
    }
    const bool answered = get_response(std::move(*request)).has_value();
    misses = answered ? 0 : misses + 1;
    pause = answered ? login_timing.heartbeat_after_reply : login_timing.heartbeat_after_miss;
    // Counts answered and missed beats alike, so with a relay the tunnel server gets one after the
    // third, sixth and so on.
    beats = (beats + 1) % kBeatsPerTunnelBeat;
    if (beats == 0 && has_relay(session().copy())) send_heartbeat_to_tunnelserver();
  }

  if (connection->is_closed()) {
    QLOG_DEBUG("Heartbeat thread exit because exit flag.\n");
  } else {
    start_relogin();
  }
}

}  // namespace

void start_heartbeat(const std::shared_ptr<Connection>& connection) {
  run_task([connection] { cb_pthread_heartbeat(connection); });
}

}  // namespace quorin
