// Everything that differs between the platforms. The rest of the library is POSIX that all have.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/descriptor.h"

namespace quorin {

// Repeats a system call that one of the host's signals interrupted.
template <class Call>
auto retry_interrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Fills up to 256 bytes from the system's secure source.
[[nodiscard]] bool secure_random(std::span<unsigned char> out) noexcept;

// A key of 16 lower-case hexadecimal digits from that source.
std::optional<std::string> random_key();

// A socket that the host's child processes don't inherit.
Descriptor open_socket(int family, int type) noexcept;

// Two such sockets, connected to each other; both are none on failure.
std::array<Descriptor, 2> open_socket_pair() noexcept;

// One send() that reports a closed peer as an error, not by SIGPIPE. For any socket; one that is
// not connected needs `to`.
ssize_t send_without_signal(int fd, std::string_view bytes, const sockaddr* to = nullptr,
                            socklen_t to_size = 0) noexcept;

bool set_blocking(int fd, bool blocking) noexcept;

// Sets a socket option that takes an int to 1.
bool switch_on(int fd, int level, int option) noexcept;

// The platform's address family for the number that the session record holds, where 30 stands for
// IPv6 on every platform and anything else for IPv4.
int socket_family(int session_af) noexcept;

// For an order between a frequent side and a rare one. light_fence() on the frequent side costs
// no more than keeping the compiler from moving memory accesses across it; heavy_fence() on the
// rare side then makes every thread's light fence a full one. Where the system has no way to do
// that, light_fence() is a full fence. prepare_fences() comes first, before any thread uses them.
void prepare_fences() noexcept;
void heavy_fence() noexcept;
void full_fence() noexcept;

// Whether heavy_fence() has the kernel's help; set by prepare_fences() alone.
extern bool heavy_fences;

inline void light_fence() noexcept {
  if (heavy_fences) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
  } else {
    full_fence();
  }
}

}  // namespace quorin
