#include <array>
#include <optional>

#include "relay/ciphers.h"
#include "relay/directory.h"
#include "relay/sip_port.h"
#include "relay/tunnel.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/events.h"
#include "session/session.h"

namespace quorin {
namespace {

constexpr size_t kAuthReplySize = 256;
constexpr size_t kReadSize = 4095;
constexpr int kFailuresBeforeRefresh = 11;

// What came of one try to bring the tunnel up.
struct Attempt {
  bool connected = false;
  std::shared_ptr<Tunnel> tunnel;  // when the relay accepted us
  std::optional<EventId> refusal;  // when it is no use trying again
};

AuthReply qcs_authenticate(int fd, std::string_view pbxidentify, const StopSignal& stop) {
  const std::string key = tunnelaeskey();
  const AppSession s = session().copy();
  const auto request =
      pack_tunnel_connect_req_data(pbxidentify, text_of(s.devicemark), key, now_seconds());
  if (!request) return {};

  QLOG_DEBUG("QCS_DEBUG connect to tunnelserver fd=%d\n", fd);
  const WaitLimit limit = within(relay_timing.exchange, &stop);
  if (kp_write(fd, *request, limit) < 0 || !read_tunnel_data_head(fd, limit)) return {};
  const auto reply = read_tunnel_ctl_data(fd, key, kAuthReplySize, limit);
  if (!reply) return {};
  QLOG_DEBUG("QCS_DEBUG tunnelserver replied fd=%d\n", fd);
  return read_auth_reply(*reply);
}

enum class Phase { kStart, kReconnect };

Attempt open_tunnel(const Admission& task, Phase phase) {
  Route route = take_route(task);
  Descriptor socket = bindtcpsocket(route.relay, within(relay_timing.exchange, &task.stop));
  if (!task.is_current()) return {};
  if (phase == Phase::kReconnect) QLOG_DEBUG("QCS_DEBUG qcs tcp reconnect tfd=%d\n", socket.get());
  if (!socket) {
    if (phase == Phase::kStart) QLOG_ERROR("QCS_DEBUG connect tcp sock error.\n");
    return {};
  }

  Attempt attempt{.connected = true};
  AuthReply reply = qcs_authenticate(socket.get(), route.pbxidentify, task.stop);
  if (reply.result == AuthReply::kExpired) attempt.refusal = EVENT_QCS_EXPIRED;
  if (reply.result == AuthReply::kClockRefused) attempt.refusal = EVENT_QCS_NOTSTDTIME;
  if (reply.result == AuthReply::kAccepted) {
    attempt.tunnel =
        std::make_shared<Tunnel>(std::move(socket), std::move(route.pbxidentify), std::move(reply));
  }
  return attempt;
}

// A tunnel that has never been up gets one more authentication, whose refusal the host is not told.
Attempt first_connect(const Admission& task) {
  Attempt first = open_tunnel(task, Phase::kStart);
  if (!first.connected || first.tunnel || first.refusal) return first;
  if (!task.stop.sleep(relay_timing.retry)) return {};

  const Attempt second = open_tunnel(task, Phase::kStart);
  if (second.connected && !second.tunnel && task.is_current()) {
    QLOG_ERROR("QCS_DEBUG qcs authenticate error.\n");
  }
  return {.tunnel = second.tunnel};
}

// Notes the loss, and tells whether the task is to mend it.
bool note_loss(const Admission& task, int fd) {
  g_tcpalive_time = now_seconds();
  QLOG_DEBUG("QCS_DEBUG qcs tcp disconnect gtfd=%d\n", fd);
  return task.is_current();
}

// One that has been up is tried for as long as there is hope.
Attempt reconnect(const Admission& task, int lost_fd) {
  int failures = 0;
  for (int fd = lost_fd; note_loss(task, fd); fd = -1) {
    Attempt attempt = open_tunnel(task, Phase::kReconnect);
    if (attempt.tunnel || attempt.refusal) return attempt;

    failures = attempt.connected ? 0 : failures + 1;
    if (failures == kFailuresBeforeRefresh && task.is_current()) {
      failures = 0;
      const RelayBlock relay = session().with([](const AppSession& s) { return s.relay; });
      if (text_of(relay.pbxidentify).empty()) break;
      if (refresh_login_data(text_of(relay.pbxidentify), task.stop)) {
        return {.refusal = EVENT_QCS_EXPIRED};
      }
    }
    task.stop.sleep(relay_timing.retry);
    if (!attempt.connected) task.stop.sleep(relay_timing.settle);
  }
  return {};
}

void take_frame(const TunnelData& frame, size_t buffered, const Tunnel& tunnel,
                const StopSignal& stop) {
  if (frame.frametype != TUNNEL_SIP_DATA) {
    QLOG_DEBUG("recv other pack type=%u, len=%zu, cachelen=%zu", frame.frametype,
               frame.payload.size(), buffered);
  } else if (const auto cipher = sip_ciphertext(frame.payload)) {
    send_data_to_pjsip(*cipher, tunnel.sipaeskey(), stop);
  }
}

void receive_frames(const Admission& task, const Tunnel& tunnel) {
  Reassembly reassembly;
  const std::function<void(const TunnelData&)> take = [&](const TunnelData& frame) {
    if (!task.stop.raised()) take_frame(frame, reassembly.buffered(), tunnel, task.stop);
  };

  std::array<char, kReadSize> area{};
  while (task.is_current()) {
    const ssize_t count = kp_read(tunnel.fd(), area, {.stop = &task.stop});
    if (count <= 0) return;
    QLOG_DEBUG("QCS_DEBUG ##recv from tunnelserver## recvlen=%zd\n", count);
    if (!reassembly.feed(view(area.data(), count), take)) {
      QLOG_ERROR("QCS_DEBUG tunnel frame too long, the stream is out of step.\n");
      return;
    }
  }
}

// Returns when the tunnel is lost or the task is to end, with the tunnel withdrawn either way.
void serve(const Admission& task, const std::shared_ptr<Tunnel>& tunnel, Phase phase) {
  struct Withdrawal {
    Tunnel& tunnel;
    ~Withdrawal() { withdraw_tunnel(tunnel); }
  } const withdrawal{*tunnel};

  if (!publish_tunnel(task, tunnel)) return;
  if (phase == Phase::kReconnect) task.stop.sleep(relay_timing.settle);
  receive_frames(task, *tunnel);
}

// Returns what the host must be told about the end.
std::optional<EventId> keep_tunnel_up(const Admission& task) {
  Attempt attempt = first_connect(task);
  for (Phase phase = Phase::kStart; attempt.tunnel; phase = Phase::kReconnect) {
    const int fd = attempt.tunnel->fd();
    serve(task, attempt.tunnel, phase);
    attempt.tunnel.reset();
    attempt = reconnect(task, fd);
  }
  return attempt.refusal;
}

}  // namespace

void qcs_recv_from_tunnelserver_thread(const Admission& task) {
  QLOG_DEBUG("QCS_DEBUG tcp thread create createtime:%d\n", task.instance);
  const std::optional<EventId> refusal = keep_tunnel_up(task);
  if (!task.is_current()) {
    QLOG_DEBUG("QCS_DEBUG qcs tcp %s.\n", g_qcs_exit ? "thread go out" : "exit old thread");
    return;
  }

  // The guard comes first: the host may answer the event with a login, which starts a new task.
  QLOG_DEBUG("QCS_DEBUG clean qcs tcp thread.\n");
  thread_vars_release(task.guard, task.instance);
  if (refusal) raise_event(*refusal);
}

}  // namespace quorin
