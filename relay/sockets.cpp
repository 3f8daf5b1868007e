#include "relay/sockets.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include "relay/ciphers.h"
#include "runtime/cipher.h"
#include "runtime/log.h"
#include "runtime/platform.h"
#include "runtime/socket_address.h"
#include "runtime/text.h"

namespace quorin {
namespace {

std::optional<SocketAddress> address_of(const Endpoint& endpoint) {
  auto address = is_port(endpoint.port)
                     ? parse_address(endpoint.address.c_str(), endpoint.port, endpoint.family)
                     : std::nullopt;
  if (!address) errno = EINVAL;
  return address;
}

Endpoint endpoint_of(const SocketAddress& address) {
  const int family = address.any.sa_family == AF_INET6 ? AF_INET6 : AF_INET;
  return {host_text(address, family), family, port_of(address, family)};
}

// The numbers stand in the log.
enum ConnectError { kConnected = 0, kNotBegun = 1, kNoAnswer = 2, kNoStatus = 3, kRefused = 4 };

ConnectError connect_socket(int fd, const Endpoint& peer, const WaitLimit& limit) {
  const auto address = address_of(peer);
  if (!address || !set_blocking(fd, false)) return kNotBegun;
  // Every write is a whole message, which must not wait for the previous one's acknowledgement.
  switch_on(fd, IPPROTO_TCP, TCP_NODELAY);
  if (connect(fd, &address->any, address_size(*address)) != 0 && errno != EINPROGRESS &&
      errno != EINTR) {
    return kNotBegun;
  }
  if (!wait_for(fd, POLLOUT, limit)) return kNoAnswer;

  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return kNoStatus;
  errno = error;
  return error == 0 ? kConnected : kRefused;
}

Descriptor bind_udp(const Endpoint& local) {
  Descriptor socket = open_socket(local.family, SOCK_DGRAM);
  if (!socket || !set_blocking(socket.get(), false)) return {};
  if (!switch_on(socket.get(), SOL_SOCKET, SO_REUSEADDR)) {
    QLOG_ERROR("QCS_DEBUG setsockopt error.\n");
  }
  const auto address = address_of(local);
  if (address && bind(socket.get(), &address->any, address_size(*address)) == 0) return socket;

  const std::string host = local.family == AF_INET6 ? '[' + local.address + ']' : local.address;
  QLOG_ERROR("QCS_DEBUG Cannot bind address (%s:%d)\n", host.c_str(), local.port);
  return {};
}

// Makes a call once the socket is ready for it, and again if it was not after all.
template <class Call>
ssize_t when_ready(int fd, short events, const WaitLimit& limit, Call call) {
  if (fd < 0) return -1;
  while (wait_for(fd, events, limit)) {
    const ssize_t result = retry_interrupted(call);
    if (result >= 0 || errno != EAGAIN) return result;
  }
  return -1;
}

}  // namespace

Endpoint loopback(int family, int port) {
  return {family == AF_INET6 ? "::1" : "127.0.0.1", family, port};
}

Descriptor bindtcpsocket(const Endpoint& peer, const WaitLimit& limit) {
  if (peer.address.empty() || (limit.stop != nullptr && limit.stop->raised())) return {};
  Descriptor socket = open_socket(peer.family, SOCK_STREAM);
  if (socket && connect_socket(socket.get(), peer, limit) == kConnected) return socket;
  QLOG_ERROR("QCS_DEBUG connect error ip:%s, port:%d, af:%d, errno:%d\n", peer.address.c_str(),
             peer.port, peer.family, errno);
  return {};
}

Descriptor bindtcpsocket2(const Endpoint& peer) {
  if (peer.address.empty()) return {};
  Descriptor socket = open_socket(peer.family, SOCK_STREAM);
  QLOG_DEBUG("QCS_DEBUG bindtcpsocket2 start connect ip:%s, port:%d, af:%d, fd:%d\n",
             peer.address.c_str(), peer.port, peer.family, socket.get());
  if (const int error = connect_socket(socket.get(), peer, within(relay_timing.short_connect))) {
    QLOG_ERROR("QCS_DEBUG bindtcpsocket2 connect error %d\n", error);
    return {};
  }
  if (!set_blocking(socket.get(), true)) return {};
  QLOG_DEBUG("QCS_DEBUG bindtcpsocket2 connect success fd=%d\n", socket.get());
  return socket;
}

Descriptor bindudpsocket(int port) {
  return bind_udp(loopback(AF_INET, port));
}

Descriptor bindudpsocket_v6(int port) {
  return bind_udp(loopback(AF_INET6, port));
}

ssize_t receive_datagram(int fd, std::span<char> buffer, Endpoint& source, const WaitLimit& limit) {
  SocketAddress address{};
  const ssize_t count = when_ready(fd, POLLIN, limit, [&] {
    socklen_t size = sizeof address;
    return recvfrom(fd, buffer.data(), buffer.size(), 0, &address.any, &size);
  });
  if (count >= 0) source = endpoint_of(address);
  return count;
}

ssize_t send_datagram(int fd, std::string_view bytes, const Endpoint& peer) {
  const auto address = address_of(peer);
  if (!address) return -1;
  return retry_interrupted([&] {
    return sendto(fd, bytes.data(), bytes.size(), 0, &address->any, address_size(*address));
  });
}

ssize_t kp_read(int fd, std::span<char> buffer, const WaitLimit& limit) {
  return when_ready(fd, POLLIN, limit, [&] { return recv(fd, buffer.data(), buffer.size(), 0); });
}

ssize_t kp_write(int fd, std::string_view bytes, const WaitLimit& limit) {
  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t sent =
        when_ready(fd, POLLOUT, limit, [&] { return send_without_signal(fd, rest); });
    if (sent <= 0) return -1;
    rest.remove_prefix(sent);
  }
  return std::ssize(bytes);
}

std::optional<std::string> read_tunnel_data(int fd, size_t count, const WaitLimit& limit) {
  std::string bytes(count, '\0');
  for (std::span<char> missing(bytes); !missing.empty();) {
    const ssize_t received = kp_read(fd, missing, limit);
    if (received <= 0) return std::nullopt;
    missing = missing.subspan(received);
  }
  return bytes;
}

std::optional<FrameHeader> read_tunnel_data_head(int fd, const WaitLimit& limit) {
  return read_frame_header(read_tunnel_data(fd, kFrameHeaderSize, limit).value_or(""));
}

std::optional<std::string> read_tunnel_ctl_data(int fd, std::string_view key, size_t capacity,
                                                const WaitLimit& limit) {
  // A block at a time, so that a frame right behind the reply stays in the stream.
  std::string cipher;
  while (cipher.size() + kAesBlockSize < capacity) {
    const auto block = read_tunnel_data(fd, kAesBlockSize, limit);
    if (!block) break;
    cipher += *block;
    if (auto text = decrypt_whole_reply(cipher, key)) return text;
  }
  return std::nullopt;
}

std::optional<std::string> read_tunnel_aes_data(int fd, std::string_view key, size_t count,
                                                const WaitLimit& limit) {
  if (count > kMaxSentPayload) return std::nullopt;
  const auto cipher = read_tunnel_data(fd, count, limit);
  return cipher ? aes_pkcs5_decrypt(*cipher, key) : std::nullopt;
}

}  // namespace quorin
