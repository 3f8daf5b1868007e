// The addresses on the PBX's own web server, from which the host and the library fetch files.
#pragma once

#include <string>
#include <string_view>

#include "pbxclient/control/connection.h"

namespace quorin {

// A path on the PBX's web server: by HTTPS on its standard port, or by HTTP on the server's port.
std::string web_address(const ActiveServer& server, bool https, std::string_view path);

}  // namespace quorin
