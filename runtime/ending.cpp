#include "runtime/ending.h"

#include <openssl/crypto.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "runtime/platform.h"

namespace quorin {
namespace {

// A count of uses per processor, each on a line of its own, so that uses on different processors
// share nothing they write. A use leaves the count it entered, wherever it runs by then.
constexpr unsigned kCounts = 16;
struct alignas(64) Count {
  std::atomic<long> running = 0;
};

// A use enters its count and then reads `exiting`; the exit sets `exiting` and then reads the
// counts. Both in the one order of sequentially consistent operations, so a use that the exit did
// not see sees the exit, and is refused.
struct Uses {
  std::array<Count, kCounts> counts;
  std::atomic<bool> exiting = false;
  std::mutex mutex;  // guards `over`; the exit waits under it, and uses that end during the exit
                     // take it to wake that wait
  std::condition_variable ended;
  bool over = false;  // the exit handler has ended, and OpenSSL's own may be under way
  // The exit's socket pair: the ends that waits watch and that the exit writes to.
  std::atomic<int> signal_watched = -1;
  std::atomic<int> signal_written = -1;
};

// Never destroyed: a host's thread may still be in a use after the last exit handler.
Uses& uses() {
  static auto& all = *new Uses;
  return all;
}

void open_signal(Uses& all) noexcept {
  std::array<Descriptor, 2> ends = open_socket_pair();
  all.signal_watched = ends[0].release();
  all.signal_written = ends[1].release();
}

long uses_running(const Uses& all) noexcept {
  long running = 0;
  for (const Count& count : all.counts) running += count.running;
  return running;
}

void leave(Uses& all, std::atomic<long>& running) noexcept {
  running.fetch_sub(1);
  if (!all.exiting) return;
  const std::lock_guard lock(all.mutex);
  all.ended.notify_all();
}

// A child of fork() has none of its parent's threads, so none of their uses, and an exit of its
// own. The lock is taken around the fork, so that the child's copy of it is not held by a thread
// that the child lacks.
void before_fork() {
  uses().mutex.lock();
}

void in_parent() {
  uses().mutex.unlock();
}

void in_child() {
  Uses& all = uses();
  all.mutex.unlock();
  // Once the parent's handler has ended, OpenSSL may be gone in this copy too.
  if (all.over) return;
  for (Count& count : all.counts) count.running = 0;
  all.exiting = false;
  for (const int fd : {all.signal_watched.load(), all.signal_written.load()}) {
    if (fd >= 0) close(fd);
  }
  open_signal(all);
}

// Its descriptors are the library's from the start, not opened by whichever first use comes.
[[maybe_unused]] const bool made_at_load = [] {
  open_signal(uses());
  return pthread_atfork(before_fork, in_parent, in_child) == 0;
}();

// The last of the library's handlers: the one that the tasks' stop, registered later by a start-up,
// leaves to run after the host's own.
void exit_handler() {
  begin_exit();
  wait_for_crypto_uses(kLongestUseAtExit);
  end_exit();
}

// Once per process, when the library loads. OpenSSL registers its own handler when it is first
// initialised, so ours, registered after it, runs before it. Whatever the order of the two, OpenSSL
// runs the handlers given to it before it tears anything down, also when the host cleans it up
// itself; that also keeps the library loaded for as long as OpenSSL is.
bool exit_handler_registered() noexcept {
  static const bool registered = [] {
    if (OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS, nullptr) != 1) return false;
    return OPENSSL_atexit(exit_handler) == 1 && std::atexit(exit_handler) == 0;
  }();
  return registered;
}

// Before the host can call anything: a use that came only after the exit had begun would meet
// OpenSSL's teardown under way.
[[maybe_unused]] const bool registered_at_load = exit_handler_registered();

}  // namespace

CryptoUse::CryptoUse() noexcept {
  // Without the handler in place, the exit could tear OpenSSL down under this use.
  if (!exit_handler_registered()) return;
  Uses& all = uses();
  std::atomic<long>& running = all.counts[spread_index() % kCounts].running;
  running.fetch_add(1);
  if (!all.exiting) {
    running_ = &running;
  } else {
    leave(all, running);
  }
}

CryptoUse::~CryptoUse() {
  if (running_ != nullptr) leave(uses(), *running_);
}

bool exit_has_begun() noexcept {
  return uses().exiting;
}

int exit_signal_fd() noexcept {
  return uses().signal_watched;
}

void begin_exit() noexcept {
  Uses& all = uses();
  if (all.exiting.exchange(true)) return;
  const char byte = 1;
  // The byte stays unread, so the descriptor stays readable for every later wait.
  if (const int fd = all.signal_written; fd >= 0) {
    send_without_signal(fd, std::string_view(&byte, 1));
  }
}

bool wait_for_crypto_uses(std::chrono::milliseconds limit) noexcept try {
  Uses& all = uses();
  std::unique_lock lock(all.mutex);
  return all.ended.wait_for(lock, limit, [&] { return uses_running(all) == 0; });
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
