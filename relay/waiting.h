// Every interval of the relay, and the means by which a stop cuts any wait short.
#pragma once

#include <array>
#include <atomic>
#include <chrono>

#include "runtime/descriptor.h"
#include "runtime/platform.h"

namespace quorin {

struct RelayTiming {
  std::chrono::milliseconds directory{5000};
  std::chrono::milliseconds exchange{10'000};  // a connect, an authentication, a request, a write
  std::chrono::milliseconds short_connect{2000};
  std::chrono::milliseconds retry{2000};  // after a failed connect or authentication
  std::chrono::milliseconds settle{100};  // after a reconnect, lest a flapping relay spin us
  std::chrono::milliseconds rebind{50};
  std::chrono::milliseconds port_handover{2};
  std::chrono::seconds forced_reconnect_gap{2};  // in ticks of the wall clock's seconds
};

// Tests change it before any task runs.
inline RelayTiming relay_timing;

// Tells a task to end. Once raised it stays so, and its descriptor stays readable.
class StopSignal {
 public:
  // False when the process was out of descriptors.
  explicit operator bool() const { return static_cast<bool>(ends_[0]); }

  void raise() noexcept;
  bool raised() const { return raised_; }
  int fd() const { return ends_[0].get(); }

  // Returns false, at once, when the signal is raised.
  bool sleep(std::chrono::milliseconds duration) const;

 private:
  std::array<Descriptor, 2> ends_ = open_socket_pair();
  std::atomic<bool> raised_ = false;
};

// What ends a wait other than success. Either may be absent.
struct WaitLimit {
  const StopSignal* stop = nullptr;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

inline WaitLimit within(std::chrono::milliseconds duration, const StopSignal* stop = nullptr) {
  return {stop, std::chrono::steady_clock::now() + duration};
}

// Waits for one of poll()'s `events`, or an error, on `fd`. A raised stop wins over a ready socket.
// After false, errno tells why.
bool wait_for(int fd, short events, const WaitLimit& limit);

}  // namespace quorin
