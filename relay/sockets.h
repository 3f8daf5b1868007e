// The relay's sockets. They never block by themselves: each call waits within a WaitLimit, so no
// thread has to close a descriptor under another to wake it.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "relay/frames.h"
#include "relay/waiting.h"
#include "runtime/descriptor.h"

namespace quorin {

// A numeric address with its port. The family is the platform's: see socket_family().
struct Endpoint {
  std::string address;
  int family = AF_INET;
  int port = 0;

  bool operator==(const Endpoint&) const = default;
};

Endpoint loopback(int family, int port);

// A connected TCP socket, or none. Failure is logged, except for an empty address.
Descriptor bindtcpsocket(const Endpoint& peer, const WaitLimit& limit);

// The same for a caller that gives it two seconds and wants a blocking socket.
Descriptor bindtcpsocket2(const Endpoint& peer);

// A UDP socket on the loopback address, or none. Failure is logged.
Descriptor bindudpsocket(int port);
Descriptor bindudpsocket_v6(int port);

// Waits for a datagram, and returns as much of it as fits; -1 on failure.
ssize_t receive_datagram(int fd, std::span<char> buffer, Endpoint& source, const WaitLimit& limit);
ssize_t send_datagram(int fd, std::string_view bytes, const Endpoint& peer);

// Waits for at least one byte. Returns their count, 0 when the peer has closed, or -1.
ssize_t kp_read(int fd, std::span<char> buffer, const WaitLimit& limit);

// Writes all of the bytes and returns their count. After -1, some of them may have gone out.
ssize_t kp_write(int fd, std::string_view bytes, const WaitLimit& limit);

inline void kp_close(Descriptor& socket) {
  socket.reset();
}

// These take no byte from the stream beyond those that they are after.
std::optional<std::string> read_tunnel_data(int fd, size_t count, const WaitLimit& limit);
std::optional<FrameHeader> read_tunnel_data_head(int fd, const WaitLimit& limit);

// A reply of unknown length, though of fewer than `capacity` bytes, decrypted.
std::optional<std::string> read_tunnel_ctl_data(int fd, std::string_view key, size_t capacity,
                                                const WaitLimit& limit);

// A ciphertext of `count` bytes, decrypted.
std::optional<std::string> read_tunnel_aes_data(int fd, std::string_view key, size_t count,
                                                const WaitLimit& limit);

}  // namespace quorin
