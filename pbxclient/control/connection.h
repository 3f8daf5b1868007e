// The control connection.
#pragma once

#include <string>

namespace quorin {

struct ActiveServer {
  std::string host;  // as the login named it, not resolved; empty before the first connection
  int port = 0;
};

// Where the latest connection went. It outlasts that connection.
ActiveServer activeserver();

}  // namespace quorin
