/*
 * Builds, reads and looks up socket addresses in a union with room for both families. The `family`
 * argument picks the union's member, so one address needs the same family in every call.
 * parse_address() starts from any_address(), which sets family and port, and then fills in the
 * host's bytes, while first_ipv4() copies what the resolver found.
 */
#include "runtime/socket_address.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "runtime/memory.h"

namespace quorin {
namespace {

bool is_ipv6(int family) {
  return family == AF_INET6;
}

}  // namespace

socklen_t address_size(int family) noexcept {
  return is_ipv6(family) ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

int port_of(const SocketAddress& address, int family) noexcept {
  return ntohs(is_ipv6(family) ? address.v6.sin6_port : address.v4.sin_port);
}

void set_port(SocketAddress& address, int family, int port) noexcept {
  in_port_t& field = is_ipv6(family) ? address.v6.sin6_port : address.v4.sin_port;
  // Only the low 16 bits survive the cast: 65537 would become port 1. is_port() tells beforehand.
  field = htons(static_cast<uint16_t>(port));
}

std::string host_text(const SocketAddress& address, int family) {
  // The longer IPv6 size has room for either family, and the text stays empty if the conversion
  // fails.
  char text[INET6_ADDRSTRLEN] = "";
  if (is_ipv6(family)) {
    inet_ntop(AF_INET6, &address.v6.sin6_addr, text, sizeof text);
  } else {
    inet_ntop(AF_INET, &address.v4.sin_addr, text, sizeof text);
  }
  return text;
}

SocketAddress any_address(int family, int port) noexcept {
  SocketAddress address{};
  address.any.sa_family = is_ipv6(family) ? AF_INET6 : AF_INET;
  set_port(address, family, port);
  return address;
}

std::optional<SocketAddress> parse_address(const char* host, int port, int family) noexcept {
  // any_address() would take an unknown family for IPv4, so it is refused first.
  if (host == nullptr || (family != AF_INET && family != AF_INET6)) return std::nullopt;
  SocketAddress address = any_address(family, port);
  void* bytes = is_ipv6(family) ? static_cast<void*>(&address.v6.sin6_addr) : &address.v4.sin_addr;
  // 1 is the sole success: a name such as "localhost" gives 0.
  if (inet_pton(family, host, bytes) != 1) return std::nullopt;
  return address;
}

std::optional<SocketAddress> first_ipv4(const char* name) noexcept {
  // One entry for each address, rather than one for each kind of socket as well.
  const addrinfo hints = {.ai_family = AF_INET, .ai_socktype = SOCK_DGRAM};
  addrinfo* found = nullptr;
  if (name == nullptr || getaddrinfo(name, nullptr, &hints, &found) != 0) return std::nullopt;
  // Frees the whole list on both returns below, after the first entry has been copied.
  const Owned<addrinfo, freeaddrinfo> owner(found);
  if (found->ai_addr == nullptr || found->ai_addrlen < sizeof(sockaddr_in)) return std::nullopt;
  SocketAddress address{};
  std::memcpy(&address.v4, found->ai_addr, sizeof address.v4);
  return address;
}

}  // namespace quorin
