// A bad network on 127.0.0.1, between any number of callers and one UDP port.
//
//   LossyLink link(server_port, {.loss = 0.1, .duplication = 0.02, .reordering = 0.05});
//   ... connect to link.port() ...
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string_view>

#include "standin/net/udp_proxy.h"

namespace quorin::test {

using standin::Toward;

// The first three are shares of the datagrams, in each direction.
struct LinkFaults {
  double loss = 0;
  double duplication = 0;
  double reordering = 0;  // held back for a few milliseconds
  std::chrono::milliseconds delay{0};

  // Sees every datagram, one at a time, and loses those for which it is true. It must not call the
  // link.
  std::function<bool(Toward, std::string_view datagram)> drop_if;
};

struct LinkRecord {
  int arrived = 0;
  int lost = 0;
  int duplicated = 0;
  int reordered = 0;
};

// The seed fixes the fate of the n-th datagram in each direction.
class LossyLink {
 public:
  explicit LossyLink(int server_port, LinkFaults faults = {}, unsigned seed = 1);

  int port() const { return proxy_.port(); }

  // Both take effect with the next datagram.
  void set_faults(LinkFaults faults);
  void set_server_port(int port);

  LinkRecord seen() const;

  // Each caller holds one descriptor until then, UdpProxy::kMaxCallers at most.
  void forget_callers() { proxy_.forget_callers(); }

 private:
  using Proxy = standin::UdpProxy;

  std::vector<Proxy::Delivery> carry(Proxy::Route& route, Toward toward, std::string_view datagram);

  mutable std::mutex mutex_;  // guards all but the proxy
  int server_port_;
  LinkFaults faults_;
  LinkRecord record_;
  std::mt19937 outward_;
  std::mt19937 back_;
  Proxy proxy_;  // last, as its thread uses the others
};

}  // namespace quorin::test
