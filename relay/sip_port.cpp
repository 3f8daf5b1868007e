#include "relay/sip_port.h"

#include <array>

#include "relay/calls.h"
#include "relay/ciphers.h"
#include "relay/sip_text.h"
#include "relay/sockets.h"
#include "relay/tunnel.h"
#include "runtime/guarded.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/session.h"

namespace quorin {
namespace {

struct LocalPort {
  bool taken = false;  // by a SIP task, which alone then opens and closes gufd
  Descriptor gufd;
  int family = AF_INET;
  int sipport = 0;  // where the SIP stack's last datagram came from
};

Guarded<LocalPort>& local_port() {
  static auto& state = *new Guarded<LocalPort>;
  return state;
}

// A task's hold on the port. A stopped task may not have let go of it yet, and its successor waits
// for that: some systems would refuse the second bind, and others deliver to the wrong socket.
class PortHold {
 public:
  explicit PortHold(const StopSignal& stop) {
    const auto take = [](LocalPort& port) { return !std::exchange(port.taken, true); };
    while (!stop.raised()) {
      held_ = local_port().with(take);
      if (held_) break;
      stop.sleep(relay_timing.port_handover);
    }
  }
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;

  ~PortHold() {
    if (!held_) return;
    local_port().with([](LocalPort& port) {
      kp_close(port.gufd);
      port.taken = false;
    });
  }

  explicit operator bool() const { return held_; }

 private:
  bool held_ = false;
};

int session_af() {
  return session().with([](const AppSession& s) { return s.relay.af; });
}

// Replaces gufd. Returns the new descriptor, or -1.
int bind_local_port(int af) {
  local_port().with([](LocalPort& port) { kp_close(port.gufd); });
  const int family = socket_family(af);
  Descriptor socket =
      family == AF_INET6 ? bindudpsocket_v6(kLocalSipPort) : bindudpsocket(kLocalSipPort);
  return local_port().with([&](LocalPort& port) {
    port.gufd = std::move(socket);
    port.family = family;
    return port.gufd.get();
  });
}

void log_oversize(size_t length) {
  QLOG_ERROR("QCS_DEBUG sip message too long, dropped. len=%zu\n", length);
}

void send_to_tunnel(std::string message, const StopSignal& stop) {
  if (has_audio(message)) {
    const auto call = find_or_open_call(get_callid(message), stop);
    if (!call) return;
    redirect_media(message, media_host(), call->pbxport);
  } else if (ends_call(message)) {
    forget_call(get_callid(message));
  }

  // The SIP stack's retransmissions bridge a short outage.
  const auto tunnel = current_tunnel();
  if (!tunnel) {
    QLOG_DEBUG("QCS_DEBUG tcptunnel not create.\n");
    return;
  }
  add_relay_headers(message, tunnel->sourceip());
  const auto frame = pack_tunnel_sip_data(tunnel->pbxidentify(), message, tunnel->sipaeskey());
  if (!frame) {
    log_oversize(message.size());
    return;
  }
  const ssize_t sent = tunnel->send(*frame);
  QLOG_DEBUG("QCS_DEBUG <send to tunnelserver> gtfd=%d, sendlen=%zd\n", tunnel->fd(), sent);
}

void take_datagram(std::string_view datagram, const Endpoint& source, const StopSignal& stop) {
  const std::string_view message = until_nul(datagram);
  QLOG_DEBUG("QCS_SIP ##recv from pjsip## ip:port=%s:%d, recvlen=%zu\nrecvdata=%s\n",
             source.address.c_str(), source.port, datagram.size(), redact_sip(message).c_str());
  local_port().with([&](LocalPort& port) { port.sipport = source.port; });
  if (datagram.size() > kMaxSipMessage) {
    log_oversize(datagram.size());
  } else if (!message.empty()) {
    send_to_tunnel(std::string(message), stop);
  }
}

// Returns false when the port can't be had at all.
bool serve_port(const Admission& task) {
  const PortHold hold(task.stop);
  if (!hold) return true;
  int gufd = bind_local_port(session_af());
  if (gufd < 0) return false;

  // One byte more than a message may have shows that a datagram was cut.
  std::array<char, kMaxSipMessage + 1> area{};
  while (task.is_current()) {
    Endpoint source;
    const ssize_t count = receive_datagram(gufd, area, source, {.stop = &task.stop});
    if (count > 0) {
      take_datagram(view(area.data(), count), source, task.stop);
      continue;
    }

    // A mobile system takes the sockets of an app that it has suspended.
    QLOG_DEBUG("QCS_DEBUG qcs udp disconnect gufd=%d\n", gufd);
    if (!task.is_current()) break;
    const int af = session_af();
    gufd = bind_local_port(af);
    QLOG_DEBUG("QCS_DEBUG qcs udp reconnect af=%d gufd=%d\n", af, gufd);
    task.stop.sleep(relay_timing.rebind);
  }
  return true;
}

// Returns false for an offer to which the relay gives no ports.
bool rewrite_for_app(std::string& message, const StopSignal& stop) {
  if (has_audio(message)) {
    // New ports would be of no use to an answer: its offer has not gone out with them.
    const bool answer = is_answer(message);
    const std::string_view callid = get_callid(message);
    const auto call = answer ? find_call(callid) : find_or_open_call(callid, stop);
    if (!call && !answer) return false;
    if (call) redirect_media(message, media_host(), call->quorinport);
  } else if (ends_call(message)) {
    forget_call(get_callid(message));
  }
  const int family = local_port().with([](const LocalPort& port) { return port.family; });
  redirect_contact(message, family == AF_INET6);
  return true;
}

}  // namespace

void qcs_recv_from_pjsip_thread(const Admission& task) {
  if (serve_port(task)) {
    QLOG_DEBUG("QCS_DEBUG qcs udp thread go out.\n");
  } else {
    QLOG_ERROR("QCS_DEBUG bind udp sock error.\n");
    QLOG_DEBUG("QCS_DEBUG clean qcs udp thread.\n");
  }
}

bool send_data_to_pjsip(std::string_view cipher, std::string_view sipaeskey,
                        const StopSignal& stop) {
  if (cipher.empty() || sipaeskey.empty()) {
    QLOG_ERROR("QCS_DEBUG qcs param error.\n");
    return false;
  }
  if (cipher.size() > kMaxSipMessage) {
    log_oversize(cipher.size());
    return false;
  }
  auto message = aes_pkcs5_decrypt(cipher, sipaeskey);
  if (!message || !rewrite_for_app(*message, stop)) return false;
  if (message->size() > kMaxSipMessage) {
    log_oversize(message->size());
    return false;
  }

  const ssize_t sent = local_port().with([&](const LocalPort& port) {
    return send_datagram(port.gufd.get(), *message, loopback(port.family, port.sipport));
  });
  QLOG_DEBUG("QCS_SIP <send to pjsip> sendlen=%zd\n%s", sent, redact_sip(*message).c_str());
  return sent >= 0;
}

}  // namespace quorin
