// From a host name to an IPv4 address, without letting a slow name server hold up a login.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorin {

// Waits for at most a second, and no longer once `abandoned` holds. Without an answer by then it
// gives the address last stored for that name, or else the name itself.
std::string pbxapp_get_ipaddr(const std::string& host,
                              const std::function<bool()>& abandoned = nullptr);

// Makes those who wait ask their `abandoned` again.
void wake_address_waiters();

// The first IPv4 address of a name, however long that takes.
std::optional<std::string> ask_name_server(const std::string& host);

// Tests replace it, so that no name leaves the machine.
inline auto* resolve_host = ask_name_server;

}  // namespace quorin
