#pragma once

#include <string>

#include <quorin/socket.h>

#include "runtime/log.h"

namespace quorin {

// An IPv4 stream socket of the transport, together with its share of the transport's start count.
class TransportSocket {
 public:
  // Both arguments go into the relay's framing.
  TransportSocket(const std::string& domain, bool through_relay) : started_(udt_startup() == 0) {
    if (!started_) return;
    id_ = socket_create_udt(SOCKET_PROTOCOL_TCP, AF_INET, domain.c_str(),
                            through_relay ? "qcs" : "custom");
  }

  // Wakes every call that is blocked on the socket.
  ~TransportSocket() {
    if (id_ > 0) {
      socket_close_udt(id_);
      QLOG_NOTICE("Close socket id %d\n", id_);
    }
    if (started_) udt_cleanup();
  }

  TransportSocket(const TransportSocket&) = delete;
  TransportSocket& operator=(const TransportSocket&) = delete;

  // Above 0, unless the socket could not be made.
  int id() const { return id_; }

 private:
  bool started_;
  int id_ = 0;
};

}  // namespace quorin
