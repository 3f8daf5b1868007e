// The wrappers around system sockets and transport sockets.
#include <poll.h>
#include <sys/time.h>

#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <quorin/socket.h>

#include "runtime/log.h"
#include "runtime/platform.h"
#include "runtime/socket_address.h"
#include "runtime/waiting.h"
#include "udt/address.h"
#include "udt/common.h"

namespace quorin {
namespace {

// 0, which every kind of socket refuses, for an unknown protocol.
int socketType(Socket_Protocol_Type proto) {
  if (proto == SOCKET_PROTOCOL_UDP) return SOCK_DGRAM;
  return proto == SOCKET_PROTOCOL_TCP ? SOCK_STREAM : 0;
}

CIPAddress anyAddress(int port) {
  CIPAddress address(AF_INET);
  address.setPort(port);
  return address;
}

std::optional<CIPAddress> resolve(const char* host, int port) {
  const std::optional<SocketAddress> found = first_ipv4(host);
  if (!found) return std::nullopt;
  CIPAddress address(&found->any, AF_INET);
  address.setPort(port);
  return address;
}

bool waitFor(int fd, short event, std::chrono::milliseconds limit) {
  return poll_until(fd, event, std::chrono::steady_clock::now() + limit);
}

// The system's error number, or 0. The socket must be non-blocking.
int connectWithin(int fd, const CIPAddress& address, std::chrono::milliseconds limit) {
  if (::connect(fd, address.get(), address.length()) == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  if (!waitFor(fd, POLLOUT, limit)) return ETIMEDOUT;
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 ? error : errno;
}

bool configureControlConnection(int sock) {
  const int receiveBuffer = 30000;
  const linger noLinger = {};
  const int sendTimeout = 5000;
  return udt_setsockopt(sock, 0, UDTOPT_UDP_RECV_BUFFER, &receiveBuffer, sizeof(int)) == 0 &&
         udt_setsockopt(sock, 0, UDTOPT_LINGER, &noLinger, sizeof noLinger) == 0 &&
         udt_setsockopt(sock, 0, UDTOPT_SEND_TIMEOUT, &sendTimeout, sizeof(int)) == 0;
}

int connectToText(int sock, const char* ip, int port, int af) {
  const auto address = CIPAddress::parse(ip, port, af == AF_INET6 ? AF_INET6 : AF_INET);
  if (address && is_port(port)) {
    return udt_connect(sock, address->get(), static_cast<int>(address->length()));
  }
  UDT::getlasterror() = udtError(CUDTException::EINVPARAM);
  return -1;
}

bool becomesReadable(int sock, int ms) {
  const int eid = udt_epoll_create();
  if (eid < 0) return false;
  const int events = UDTEPOLL_READ;
  int ready = 0;
  int count = 1;
  const bool readable = udt_epoll_add_usock(eid, sock, &events) == 0 &&
                        udt_epoll_wait2(eid, &ready, &count, nullptr, nullptr, ms, nullptr, nullptr,
                                        nullptr, nullptr) == 0;
  udt_epoll_remove_usock(eid, sock);
  udt_epoll_release(eid);
  return readable;
}

}  // namespace
}  // namespace quorin

using quorin::CIPAddress;

int socket_create(Socket_Protocol_Type proto) {
  QLOG_NOTICE("socket type:%d\n", proto);
  quorin::Descriptor socket = quorin::open_socket(AF_INET, quorin::socketType(proto));
  if (!socket) {
    QLOG_ERROR("socket error..\n");
    return -1;
  }
  quorin::switch_on(socket.get(), SOL_SOCKET, SO_REUSEADDR);
  return socket.release();
}

int socket_bind(int fd, int port) {
  if (fd <= 0 || !quorin::is_port(port)) return -1;
  const CIPAddress address = quorin::anyAddress(port);
  return ::bind(fd, address.get(), address.length());
}

int socket_listen(int fd, int backlog) {
  return ::listen(fd, backlog);
}

int socket_accept(int fd, sockaddr_in* addr) {
  socklen_t size = sizeof *addr;
  return ::accept(fd, reinterpret_cast<sockaddr*>(addr), addr != nullptr ? &size : nullptr);
}

int socket_conn(int fd, const char* host, int port) try {
  if (fd <= 0 || host == nullptr || !quorin::is_port(port)) return -1;
  const auto address = quorin::resolve(host, port);
  if (!address) return -1;
  QLOG_NOTICE("connect to server:%s\n", address->hostText().c_str());

  if (!quorin::set_blocking(fd, false)) return -1;
  const int error = quorin::connectWithin(fd, *address, std::chrono::seconds(2));
  quorin::set_blocking(fd, true);
  QLOG_ERROR("error=%d,%s\n", error, std::generic_category().message(error).c_str());
  if (error == 0) return 0;
  errno = error;
  return -1;
} catch (...) {
  return -1;
}

int socket_recv(int fd, char* buf, int size, int retries, int ms) {
  return socket_recvfrom(fd, buf, size, retries, ms, nullptr);
}

int socket_recvfrom(int fd, char* buf, int size, int retries, int ms, sockaddr* from) {
  if (fd < 0 || buf == nullptr || size < 0) return -1;
  for (int64_t attempt = 0; attempt <= retries; ++attempt) {
    if (!quorin::waitFor(fd, POLLIN, std::chrono::milliseconds(ms))) continue;
    socklen_t fromSize = sizeof(sockaddr_in);
    return static_cast<int>(
        ::recvfrom(fd, buf, size, MSG_DONTWAIT, from, from != nullptr ? &fromSize : nullptr));
  }
  return -1;
}

int socket_send(int fd, const char* buf, int len) {
  if (buf == nullptr || len < 0) return -1;
  const timeval timeout = {.tv_sec = 3};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return static_cast<int>(quorin::send_without_signal(fd, std::string_view(buf, len)));
}

int socket_sendto(int fd, const char* buf, int len, const sockaddr* to) {
  if (buf == nullptr || len < 0 || to == nullptr) return -1;
  const socklen_t size = to->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  return static_cast<int>(quorin::send_without_signal(fd, std::string_view(buf, len), to, size));
}

int socket_close(int fd) {
  return fd > 0 ? ::close(fd) : -1;
}

int socket_cmp(const MySocket* a, const MySocket* b) {
  if (a == nullptr || b == nullptr) return -1;
  return a->first == b->first && a->second == b->second ? 0 : 1;
}

int socket_create_udt(Socket_Protocol_Type proto, int af, const char* domain,
                      const char* linktype) {
  return udt_socket2(af, quorin::socketType(proto), domain, linktype);
}

int socket_bind_udt(int sock, int port) {
  if (sock <= 0 || !quorin::is_port(port)) return -1;
  const CIPAddress address = quorin::anyAddress(port);
  return udt_bind(sock, address.get(), static_cast<int>(address.length()));
}

int socket_listen_udt(int sock, int backlog) {
  return udt_listen(sock, backlog);
}

int socket_accept_udt(int sock, sockaddr_in* addr) {
  // An IPv6 peer's address is cut to the room that there is.
  int size = sizeof *addr;
  return udt_accept(sock, reinterpret_cast<sockaddr*>(addr), addr != nullptr ? &size : nullptr);
}

int socket_conn_udt(int sock, const char* ip, int port, int af) {
  if (sock <= 0 || ip == nullptr || port <= 0) return -1;
  QLOG_NOTICE("start connect to server %s=\n", ip);
  if (!quorin::configureControlConnection(sock)) {
    QLOG_NOTICE("udt set config failed\n");
    return -1;
  }
  const int result = quorin::connectToText(sock, ip, port, af);
  QLOG_NOTICE("end connect to server %s=\n", ip);
  if (result != 0) QLOG_NOTICE("----connect error ---%s-\n", udt_getlasterror_desc());
  return result;
}

int socket_send_udt(int sock, const char* buf, int len, int mark) {
  while (len > 0) {
    const int taken = udt_send(sock, buf, len, 0, mark);
    if (taken < 0) return taken;

    // These sockets don't linger: the pause lets the data leave before a close that may follow.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    buf += taken;
    len -= taken;
  }
  return 0;
}

int socket_recv_udt(int sock, char* buf, int size, int retries, int ms) {
  for (int64_t attempt = 0; attempt <= retries; ++attempt) {
    if (quorin::becomesReadable(sock, ms)) return udt_recv(sock, buf, size, 0);
  }
  return -1;
}

int socket_close_udt(int sock) {
  return sock > 0 ? udt_close(sock) : -1;
}
