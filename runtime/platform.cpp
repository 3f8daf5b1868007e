#include "runtime/platform.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <array>
#include <functional>
#include <thread>
#ifdef __linux__
#include <sched.h>
#endif

#include "runtime/text.h"

namespace quorin {

bool secure_random(std::span<unsigned char> out) noexcept {
  return getentropy(out.data(), out.size()) == 0;
}

std::optional<std::string> random_key() {
  std::array<unsigned char, 8> bytes{};
  if (!secure_random(bytes)) return std::nullopt;
  return to_hex(view(bytes.data(), bytes.size()));
}

Descriptor open_socket(int family, int type) noexcept {
#ifdef SOCK_CLOEXEC
  return Descriptor(::socket(family, type | SOCK_CLOEXEC, 0));
#else
  Descriptor socket(::socket(family, type, 0));
  if (socket) fcntl(socket.get(), F_SETFD, FD_CLOEXEC);
  return socket;
#endif
}

std::array<Descriptor, 2> open_socket_pair() noexcept {
  int ends[2];
#ifdef SOCK_CLOEXEC
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
#else
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
  for (const int end : ends) fcntl(end, F_SETFD, FD_CLOEXEC);
#endif
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

ssize_t send_without_signal(int fd, std::string_view bytes, const sockaddr* to,
                            socklen_t to_size) noexcept {
#ifdef SO_NOSIGPIPE
  constexpr int kFlags = 0;
  if (!switch_on(fd, SOL_SOCKET, SO_NOSIGPIPE)) return -1;
#else
  constexpr int kFlags = MSG_NOSIGNAL;
#endif
  return retry_interrupted(
      [&] { return ::sendto(fd, bytes.data(), bytes.size(), kFlags, to, to_size); });
}

bool set_blocking(int fd, bool blocking) noexcept {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

bool switch_on(int fd, int level, int option) noexcept {
  const int on = 1;
  return setsockopt(fd, level, option, &on, sizeof on) == 0;
}

int socket_family(int session_af) noexcept {
  constexpr int kSessionIpv6 = 30;
  return session_af == kSessionIpv6 ? AF_INET6 : AF_INET;
}

unsigned spread_index() noexcept {
#ifdef __linux__
  const int cpu = sched_getcpu();
  if (cpu >= 0) return static_cast<unsigned>(cpu);
#endif
  return static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

}  // namespace quorin
