// Opening the control connection, and the three tasks that serve it until it is closed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pbxclient/control/connection.h"

namespace quorin {

bool is_server_address(std::string_view host, int port);

// Resolves the host, connects what begin_connection() gave, and starts its tasks. Blocks for up to
// about 4 s, or until the connection is closed. Returns the resolved address; on a failure the
// connection is closed. A task calls `on_lost`, with no lock held, when it gives the connection up.
std::optional<std::string> pbxapp_init_server_socket(const std::shared_ptr<Connection>& connection,
                                                     const std::string& host, int port,
                                                     const std::function<void()>& on_lost);

}  // namespace quorin
