#include "relay/tunnel.h"

#include <optional>

#include "relay/endpoints.h"
#include "relay/relay.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/session.h"

namespace quorin {
namespace {

constexpr int kDefaultTunnelPort = 11002;

// `mutex` guards the other members.
struct TunnelState {
  std::mutex mutex;
  std::shared_ptr<Tunnel> gtfd;
  std::optional<Route> route;
};

TunnelState& state() {
  static auto& state = *new TunnelState;
  return state;
}

Route session_route() {
  const RelayBlock relay = session().with([](const AppSession& s) { return s.relay; });
  return {relay_endpoint(relay, relay.sipport, kDefaultTunnelPort),
          std::string(text_of(relay.pbxidentify))};
}

}  // namespace

ssize_t Tunnel::send(std::string_view frame) {
  const std::lock_guard lock(writing_);
  const ssize_t result = kp_write(fd(), frame, within(relay_timing.exchange));
  if (result < 0) cut();
  return result;
}

void Tunnel::cut() noexcept {
  shutdown(fd(), SHUT_RDWR);
}

std::shared_ptr<Tunnel> current_tunnel() {
  const std::lock_guard lock(state().mutex);
  return state().gtfd;
}

Route take_route(const Admission& task) {
  const std::lock_guard lock(state().mutex);
  Route route = session_route();
  if (task.is_current()) state().route = route;
  return route;
}

bool tunnel_is_misrouted() {
  const std::lock_guard lock(state().mutex);
  return state().route && state().route != session_route();
}

bool publish_tunnel(const Admission& task, const std::shared_ptr<Tunnel>& tunnel) {
  const std::lock_guard lock(state().mutex);
  if (!task.is_current()) return false;
  state().gtfd = tunnel;
  return true;
}

void withdraw_tunnel(Tunnel& tunnel) noexcept {
  const std::lock_guard lock(state().mutex);
  tunnel.cut();
  if (state().gtfd.get() == &tunnel) state().gtfd.reset();
}

void abandon_tunnel() {
  const std::lock_guard lock(state().mutex);
  if (state().gtfd) state().gtfd->cut();
  state().gtfd.reset();
  state().route.reset();
}

void send_heartbeat_to_tunnelserver() {
  if (const auto tunnel = current_tunnel()) {
    const ssize_t result = tunnel->send(pack_tunnel_heartbeat_data());
    QLOG_DEBUG("qcs send heartbeat ret===%zd\n", result);
  }
}

}  // namespace quorin
