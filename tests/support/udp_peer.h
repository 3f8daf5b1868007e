// A UDP socket on 127.0.0.1, to play a SIP stack or a PBX's SIP port.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/descriptor.h"

namespace quorin::test {

class UdpPeer {
 public:
  struct Datagram {
    std::string text;
    int from_port;
  };

  // On a free port. Throws when there is none.
  UdpPeer();

  int port() const { return port_; }
  void send(int to_port, std::string_view text) const;
  std::optional<Datagram> receive(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  Descriptor socket_;
  int port_ = 0;
};

// How many UDP sockets of any process are bound to that port. Unlike a trial bind, asking
// can't take the port from the one who is about to have it.
int udp_sockets_on(int port);

}  // namespace quorin::test
