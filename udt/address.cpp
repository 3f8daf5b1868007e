#include "udt/address.h"

#include <algorithm>
#include <cstring>

namespace quorin {

CIPAddress::CIPAddress(int version)
    : m_iVersion(version), m_Address(any_address(familyOf(version), 0)) {}

CIPAddress::CIPAddress(const sockaddr* address, int version) : m_iVersion(version) {
  std::memcpy(&m_Address, address, length());
}

std::optional<CIPAddress> CIPAddress::parse(const char* host, int port, int version) {
  const auto parsed = parse_address(host, port, familyOf(version));
  if (!parsed) return std::nullopt;
  CIPAddress address(version);
  address.m_Address = *parsed;
  return address;
}

std::optional<CIPAddress> CIPAddress::localAddressOf(int descriptor, int version) {
  CIPAddress address(version);
  socklen_t size = address.length();
  if (::getsockname(descriptor, address.get(), &size) != 0) return std::nullopt;
  return address;
}

int CIPAddress::port() const {
  return port_of(m_Address, family());
}

void CIPAddress::setPort(int port) {
  set_port(m_Address, family(), port);
}

std::string CIPAddress::hostText() const {
  return host_text(m_Address, family());
}

bool CIPAddress::ipcmp(const CIPAddress& other) const {
  const auto mine = hostBytes();
  const auto theirs = other.hostBytes();
  return port() == other.port() &&
         std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end());
}

CIPAddress::Words CIPAddress::ntop() const {
  Words words = {};
  const auto bytes = hostBytes();
  for (size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= uint32_t{bytes[i]} << (i % 4 * 8);
  return words;
}

void CIPAddress::pton(const Words& host) {
  std::array<unsigned char, 16> bytes = {};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (host[i / 4] >> (i % 4 * 8)) & 0xFF;
  if (m_iVersion == AF_INET) {
    std::memcpy(&m_Address.v4.sin_addr, bytes.data(), sizeof(in_addr));
  } else {
    std::memcpy(&m_Address.v6.sin6_addr, bytes.data(), sizeof(in6_addr));
  }
}

void CIPAddress::copyTo(sockaddr* address, int* addressLength) const {
  // As the system's calls do: no more than the caller has room for, and then the whole length,
  // so that a caller can tell that the address was cut.
  const int whole = static_cast<int>(length());
  std::memcpy(address, &m_Address, std::clamp(*addressLength, 0, whole));
  *addressLength = whole;
}

std::span<const unsigned char> CIPAddress::hostBytes() const {
  if (m_iVersion != AF_INET) return m_Address.v6.sin6_addr.s6_addr;
  return {reinterpret_cast<const unsigned char*>(&m_Address.v4.sin_addr), sizeof(in_addr)};
}

}  // namespace quorin
