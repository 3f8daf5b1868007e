#include "runtime/platform.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#ifdef __linux__
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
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

bool heavy_fences = false;

// A thread sanitizer knows no fences; there a locked operation on a value of the thread's own is
// the full barrier, on the machines that it runs on.
void full_fence() noexcept {
#if defined(__SANITIZE_THREAD__)
  thread_local std::atomic<int> own = 0;
  own.fetch_add(0, std::memory_order_seq_cst);
#else
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

void prepare_fences() noexcept {
  heavy_fences = false;
#ifdef __linux__
  heavy_fences = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
#endif
}

void heavy_fence() noexcept {
#ifdef __linux__
  // Once registered, the call fails only for a bad command.
  if (heavy_fences) syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
#endif
  full_fence();
}

}  // namespace quorin
