#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "runtime/socket_address.h"

namespace quorin {

// A socket address of the transport: IPv4 for the version AF_INET, and IPv6 for any other.
class CIPAddress {
 public:
  // A host as a handshake carries it: its bytes as little-endian words, of which IPv4 uses one.
  using Words = std::array<uint32_t, 4>;

  static socklen_t lengthFor(int version) { return address_size(familyOf(version)); }

  // Any local host, and port 0.
  explicit CIPAddress(int version = AF_INET);
  CIPAddress(const sockaddr* address, int version);

  // Nothing unless `host` is a numeric address of that version.
  static std::optional<CIPAddress> parse(const char* host, int port, int version);

  // Nothing, with errno set, when the system can't tell.
  static std::optional<CIPAddress> localAddressOf(int descriptor, int version);

  const sockaddr* get() const { return &m_Address.any; }
  sockaddr* get() { return &m_Address.any; }
  socklen_t length() const { return lengthFor(m_iVersion); }
  int version() const { return m_iVersion; }
  int port() const;
  void setPort(int port);
  std::string hostText() const;

  // Whether host and port are the same.
  bool ipcmp(const CIPAddress& other) const;

  Words ntop() const;
  void pton(const Words& host);

  // Copies at most *addressLength bytes, and sets it to length().
  void copyTo(sockaddr* address, int* addressLength) const;

 private:
  static int familyOf(int version) { return version == AF_INET ? AF_INET : AF_INET6; }
  int family() const { return familyOf(m_iVersion); }
  std::span<const unsigned char> hostBytes() const;

  int m_iVersion;
  SocketAddress m_Address = {};
};

}  // namespace quorin
