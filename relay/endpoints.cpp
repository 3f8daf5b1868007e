/*
 * Turns the address stored in the relay block into an endpoint that owns its text and has a usable
 * port.
 */
#include "relay/endpoints.h"

#include <string>

#include "runtime/platform.h"
#include "runtime/text.h"
#include "session/session.h"

namespace quorin {

Endpoint relay_endpoint(const RelayBlock& relay, int port, int fallback) {
  return {std::string(text_of(relay.tunneltarget)), socket_family(relay.af),
          port > 0 ? port : fallback};
}

}  // namespace quorin
