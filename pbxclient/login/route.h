// The first half of a login: choosing among the PBX's and the relay's addresses, and connecting.
#pragma once

#include <memory>

#include "pbxclient/control/connection.h"
#include "pbxclient/login/gate.h"
#include "pbxclient/login/login_data.h"

namespace quorin {

struct Reached {
  int result = kNotConnected;  // 0 when the other two are set
  std::shared_ptr<Connection> connection{};
  LoginRoute route{};
  bool began = false;  // a connection, which ended the one before, whatever came of it
};

// Tries those of the session's addresses that the network state allows. Blocks.
Reached reach_pbx(const LoginTicket& ticket, int networkstate);

}  // namespace quorin
