// Datagrams over loopback into a real port with its workers: the forms of a link, the handshakes,
// and the way to each socket. Besides the datagrams of udt_script.h there are these steps:
//
//   listen, call or meet MESSAGES RELAY_LINK    what the library's socket does, on the first line
//   from PEER FRAMED                            who sends from here on, 0 or 1, and in which form
//   to CONNECTED                                to ID 0, or to the ID of the library's last
//   handshake serve                                       the host accepts, reads and answers
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "runtime/platform.h"
#include "tests/fuzz/targets.h"
#include "tests/fuzz/udt_script.h"
#include "tests/support/udp_peer.h"
#include "udt/common.h"
#include "udt/core.h"

namespace quorin::fuzz {
namespace {

constexpr size_t kMostSteps = 32;
constexpr int kBacklog = 2;
constexpr int32_t kFirstSeq = 0x7FFFFFFD;
constexpr auto kNewcomerPatience = std::chrono::seconds(20);

using Clock = std::chrono::steady_clock;

struct Peer {
  // Learns from a handshake what a real peer would.
  void hear(std::string_view datagram) {
    const bool plain = datagram.size() == CPacket::m_iPktHdrSize + CHandShake::m_iContentSize;
    DatagramBuffer storage;
    const auto packet = decodeDatagram(datagram, plain ? Form::kPlain : Form::kFramed, storage);
    const auto record = packet ? CHandShake::deserialize(*packet) : std::nullopt;
    if (!record) return;
    library_id = record->socketID;
    if (record->kind != CHandShake::kRequest) return;
    script.cookie = record->cookie;
    has_cookie = true;
  }

  test::UdpPeer socket;
  ScriptedPeer script{.peer_seq = kFirstSeq, .own_seq = kFirstSeq};
  int32_t library_id = 0;
  bool has_cookie = false;
};

template <class T>
void set_option(int sock, UDTOpt option, T value) {
  FUZZ_CHECK(UDT::setsockopt(sock, 0, option, &value, sizeof value) == 0);
}

class Port {
 public:
  explicit Port(const Step& role) : listens_(role.verb != "call" && role.verb != "meet") {
    const auto flag = [&](size_t index) { return ScriptedPeer().number(role, index) != 0; };
    UDT::startup();
    socket_ = UDT::socket2(AF_INET, flag(0) ? SOCK_DGRAM : SOCK_STREAM, "SN1",
                           flag(1) ? "qcs" : "custom");
    set_option(socket_, UDTOPT_SEND_BLOCKING, false);
    set_option(socket_, UDTOPT_RECV_BLOCKING, false);
    set_option(socket_, UDTOPT_RECV_BUFFER, 1 << 16);
    set_option(socket_, UDTOPT_RENDEZVOUS, role.verb == "meet");
    FUZZ_CHECK(bind(udp_.get(), loopback(0).get(), loopback(0).length()) == 0);
    port_ = CIPAddress::localAddressOf(udp_.get(), AF_INET).value().port();
    FUZZ_CHECK(UDT::bind2(socket_, dup(udp_.get())) == 0);
    if (listens_) {
      FUZZ_CHECK(UDT::listen(socket_, kBacklog) == 0);
      return;
    }
    CUDT::getUDTHandle(socket_)->setInitialSeq(kFirstSeq);
    const CIPAddress called = loopback(peers_[0].socket.port());
    FUZZ_CHECK(UDT::connect(socket_, called.get(), called.length()) == 0);
    connections_.push_back(socket_);
  }

  ~Port() {
    // Ends the receive worker's wait, which would otherwise take most of an input's time.
    shutdown(udp_.get(), SHUT_RD);
    UDT::cleanup();
  }

  void take(const Step& step) {
    const bool first = peer_->script.number(step, 0) != 0;
    if (const auto datagram = peer_->script.datagram(step)) {
      peer_->socket.send(port_, *datagram);
      if (step.verb == "shake") settle();
    } else if (step.verb == "from") {
      peer_ = &peers_[first ? 1 : 0];
      peer_->script.form = peer_->script.number(step, 1) != 0 ? Form::kFramed : Form::kPlain;
    } else if (step.verb == "to") {
      settle();
      peer_->script.destination = first ? peer_->library_id : 0;
    } else if (step.verb == "serve") {
      serve();
    }
  }

  // Whatever a listener has been sent, it answers a newcomer. That one asks again at the interval
  // at which the library's own connect does, so that however slowly a loaded machine runs the port,
  // only a listener that has stopped answering fails here.
  void finish() {
    serve();
    if (!listens_) return;
    Peer newcomer;
    const Step step = steps_of("shake 0 4 1 0 1500 8192 1 77 0 0 0 0 0", 1).front();
    const std::string request = newcomer.script.datagram(step).value();
    const auto give_up = Clock::now() + kNewcomerPatience;
    auto next_request = Clock::now();
    while (!newcomer.has_cookie) {
      const auto now = Clock::now();
      FUZZ_CHECK(now < give_up);
      if (now >= next_request) {
        newcomer.socket.send(port_, request);
        next_request = now + udt_timing.request_spacing;
      }
      const auto wait =
          std::chrono::ceil<std::chrono::milliseconds>(std::min(next_request, give_up) - now);
      if (const auto datagram = newcomer.socket.receive(wait)) newcomer.hear(datagram->text);
    }
  }

 private:
  // Returns when the worker has dealt with all that was sent: it has then taken one datagram more.
  void settle() {
    peers_[1].socket.send(port_, "?");
    for (int waiting = 0; ioctl(udp_.get(), FIONREAD, &waiting) == 0 && waiting > 0;) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    for (Peer& peer : peers_) {
      while (const auto datagram = peer.socket.receive({})) peer.hear(datagram->text);
    }
  }

  void serve() {
    settle();
    if (listens_) accept_all();
    for (const int connection : connections_) {
      char bytes[256];
      const int size = std::max(UDT::recv(connection, bytes, sizeof bytes, 0),
                                UDT::recvmsg(connection, bytes, sizeof bytes));
      if (size <= 0) continue;
      UDT::send(connection, bytes, size, 0, 0);
      UDT::sendmsg(connection, bytes, size, -1, true);
    }
  }

  // Only a peer that has shown that it receives at its address costs a socket.
  void accept_all() {
    for (int count = 1;; ++count) {
      CIPAddress from;
      int length = static_cast<int>(from.length());
      const int accepted = UDT::accept(socket_, from.get(), &length);
      if (accepted == UDT::INVALID_SOCK) return;
      FUZZ_CHECK(count <= kBacklog);
      FUZZ_CHECK(peers_[from.port() == peers_[0].socket.port() ? 0 : 1].has_cookie);
      connections_.push_back(accepted);
    }
  }

  const bool listens_;
  const Descriptor udp_ = open_socket(AF_INET, SOCK_DGRAM);  // The library has a duplicate.
  int port_ = 0;
  Peer peers_[2];
  Peer* peer_ = peers_;
  int socket_ = -1;
  std::vector<int> connections_;
};

}  // namespace

void udt_port(std::string_view input) {
  const std::vector<Step> steps = steps_of(input, kMostSteps);
  if (steps.empty()) return;
  Port port(steps.front());
  for (const Step& step : steps) port.take(step);
  port.finish();
}

}  // namespace quorin::fuzz
