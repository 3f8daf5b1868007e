/*
 * Sends and receives datagrams on loopback, and counts the sockets bound to a port from the
 * kernel's tables. A peer gets its port when it is made and keeps it, so others can be told the
 * number before anything is sent.
 */
#include "tests/support/udp_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/support/scratch.h"

namespace quorin::test {
namespace {

sockaddr_in loopback(int port) {
  return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
}

}  // namespace

UdpPeer::UdpPeer() : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  // Port 0 lets the system choose a free port; getsockname() then writes the chosen one into
  // address.
  if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free UDP port");
  }
  port_ = ntohs(address.sin_port);
}

void UdpPeer::send(int to_port, std::string_view text) const {
  const sockaddr_in to = loopback(to_port);
  sendto(socket_.get(), text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to),
         sizeof to);
}

std::optional<UdpPeer::Datagram> UdpPeer::receive(std::chrono::milliseconds limit) const {
  pollfd watched{.fd = socket_.get(), .events = POLLIN};
  if (poll(&watched, 1, limit.count()) != 1) return std::nullopt;
  // Larger than any UDP datagram, so none is cut.
  char bytes[65536];
  sockaddr_in from{};
  socklen_t from_size = sizeof from;
  const ssize_t size = recvfrom(socket_.get(), bytes, sizeof bytes, 0,
                                reinterpret_cast<sockaddr*>(&from), &from_size);
  if (size < 0) return std::nullopt;
  return Datagram{std::string(bytes, size), ntohs(from.sin_port)};
}

int udp_sockets_on(int port) {
  constexpr int kInodeColumn = 9;
  std::set<std::string> inodes;  // a socket may be listed twice while the table changes
  std::istringstream table(file_text("/proc/net/udp") + file_text("/proc/net/udp6"));
  for (std::string line; std::getline(table, line);) {
    std::istringstream columns(line);
    std::string local;
    std::string inode;
    // The first word is the row number, which the second read overwrites with the local address.
    columns >> local >> local;
    // Each read overwrites the one before, so inode ends up with column 9.
    for (int column = 2; column <= kInodeColumn; ++column) columns >> inode;
    const size_t colon = local.find(':');
    // The port is in hexadecimal: "0100007F:0D05" is port 3333. The heading line has no colon here
    // and is passed over.
    if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
      inodes.insert(inode);
    }
  }
  return inodes.size();
}

}  // namespace quorin::test
