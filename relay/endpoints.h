// Where the relay is reached: at the address that the directory named for it, on one of its ports.
#pragma once

#include "relay/sockets.h"

namespace quorin {

struct RelayBlock;

// The relay's tunnel target, at `port` or, where the relay named none, at `fallback`.
Endpoint relay_endpoint(const RelayBlock& relay, int port, int fallback);

}  // namespace quorin
