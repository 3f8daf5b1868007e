// Socket addresses of either family: built from their numeric text, read back, and looked up.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorin {

// Whether a number can be the port of an address that one sends to or binds to.
inline bool is_port(int port) noexcept {
  return port >= 1 && port <= UINT16_MAX;
}

// Room for an IPv4 or an IPv6 socket address.
union SocketAddress {
  sockaddr_in6 v6;  // first, so that {} zeroes all of it
  sockaddr_in v4;
  sockaddr any;
};

// These read and write an address as IPv6 where `family` is AF_INET6, and as IPv4 for any other,
// whatever the address's own family field holds.
socklen_t address_size(int family) noexcept;
int port_of(const SocketAddress& address, int family) noexcept;
void set_port(SocketAddress& address, int family, int port) noexcept;
std::string host_text(const SocketAddress& address, int family);

// The size for the family that the address holds.
inline socklen_t address_size(const SocketAddress& address) noexcept {
  return address_size(address.any.sa_family);
}

// Every local host of the family, at `port`.
SocketAddress any_address(int family, int port) noexcept;

// Nothing unless `family` is AF_INET or AF_INET6 and `host` a numeric address of it. The port is
// taken as it is, without a check.
std::optional<SocketAddress> parse_address(const char* host, int port, int family) noexcept;

// The first IPv4 address of a name, at port 0, however long the name servers take.
std::optional<SocketAddress> first_ipv4(const char* name) noexcept;

}  // namespace quorin
