#pragma once

#include <memory>

#include "pbxclient/control/connection.h"

namespace quorin {

// The task lasts until the connection is closed, or three misses in a row start the re-login.
void start_heartbeat(const std::shared_ptr<Connection>& connection);

}  // namespace quorin
