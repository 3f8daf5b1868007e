// The relay's UDT port, on 127.0.0.1: it carries framed datagrams from any number of callers to
// the plain listeners that their domain blocks name, and back. It works on the bytes alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "runtime/guarded.h"
#include "standin/net/udp_proxy.h"

namespace quorin::standin {

// Datagrams from callers.
struct ForwarderRecord {
  int forwarded = 0;
  int marked = 0;  // of the forwarded ones
  int tags = 0;
  int unframed = 0;
  int unroutable = 0;
  std::string last_domain;
};

class Forwarder {
 public:
  // The port on 127.0.0.1 that serves a domain, or 0 to drop the datagram. It is asked for every
  // datagram from a caller, on the forwarder's thread.
  using Directory = std::function<int(const std::string& domain)>;

  // Port 0 is any. Throws std::runtime_error when the port is taken.
  explicit Forwarder(Directory directory, int port = 0);

  int port() const { return proxy_.port(); }
  ForwarderRecord seen() { return record_.copy(); }

  // Each caller holds one descriptor until then, UdpProxy::kMaxCallers at most.
  void forget_callers() { proxy_.forget_callers(); }

 private:
  // Both give the datagram to send on, or an empty one.
  std::string to_listener(UdpProxy::Route& route, std::string_view datagram);
  static std::string to_caller(const UdpProxy::Route& route, std::string_view datagram);

  const Directory directory_;
  Guarded<ForwarderRecord> record_;
  UdpProxy proxy_;  // last, as its thread uses the others
};

}  // namespace quorin::standin
