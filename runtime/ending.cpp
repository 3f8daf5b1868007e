#include "runtime/ending.h"

#include <sys/socket.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>

#include "runtime/platform.h"

namespace quorin {
namespace {

struct Uses {
  std::mutex mutex;  // guards `running`, `ended` and `over`
  std::condition_variable ended;
  int running = 0;
  bool over = false;  // the exit handler has ended, and OpenSSL's own may be under way
  std::atomic<bool> exiting = false;  // written under `mutex`, read without it
  std::array<Descriptor, 2> signal = open_socket_pair();
};

// Never destroyed: a host's thread may still be in a use after the last exit handler.
Uses& uses() {
  static auto& all = *new Uses;
  return all;
}

// Its descriptors are the library's from the start, not opened by whichever first use comes.
[[maybe_unused]] const Uses& made_at_load = uses();

}  // namespace

CryptoUse::CryptoUse() noexcept {
  Uses& all = uses();
  const std::lock_guard lock(all.mutex);
  admitted_ = !all.exiting;
  if (admitted_) ++all.running;
}

CryptoUse::~CryptoUse() {
  if (!admitted_) return;
  Uses& all = uses();
  const std::lock_guard lock(all.mutex);
  if (--all.running == 0) all.ended.notify_all();
}

bool exit_has_begun() noexcept {
  return uses().exiting;
}

int exit_signal_fd() noexcept {
  return uses().signal[0].get();
}

void begin_exit() noexcept {
  Uses& all = uses();
  {
    const std::lock_guard lock(all.mutex);
    if (all.exiting) return;
    all.exiting = true;
  }
  const char byte = 1;
  // The byte stays unread, so the descriptor stays readable for every later wait.
  if (all.signal[1]) send_without_signal(all.signal[1].get(), std::string_view(&byte, 1));
}

bool wait_for_crypto_uses(std::chrono::milliseconds limit) noexcept try {
  Uses& all = uses();
  std::unique_lock lock(all.mutex);
  return all.ended.wait_for(lock, limit, [&] { return all.running == 0; });
} catch (...) {
  return false;
}

void release_while_openssl_lasts(void (*release)(void*), void* what) noexcept {
  Uses& all = uses();
  // Under the lock, so that the handler can't end, and OpenSSL go, halfway through.
  const std::lock_guard lock(all.mutex);
  if (!all.over) release(what);
}

void end_exit() noexcept {
  Uses& all = uses();
  const std::lock_guard lock(all.mutex);
  all.over = true;
}

}  // namespace quorin
