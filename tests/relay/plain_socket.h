#pragma once

#include <netinet/in.h>

#include "runtime/platform.h"

namespace quorin::test {

// Bound to 127.0.0.1, without address reuse and without listening, so that it keeps its port from
// others and refuses connections. Port 0 is any. None when the port is taken.
inline Descriptor plain_socket(int type, uint16_t port = 0) {
  Descriptor socket = open_socket(AF_INET, type);
  const sockaddr_in address{
      .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
  if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return {};
  return socket;
}

}  // namespace quorin::test
