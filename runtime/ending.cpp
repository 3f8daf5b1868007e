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

// Each thread counts its own uses, on a line of its own, with plain stores that no other thread
// writes: a use costs no more than a few instructions. A use that ends on another thread than its
// own counts apart, with an atomic addition.
struct alignas(64) Count {
  std::atomic<long> entered = 0;         // by the thread that owns it alone
  std::atomic<long> left = 0;            // likewise
  std::atomic<long> left_elsewhere = 0;  // by any thread
  std::atomic<bool> owned = true;        // false once its thread has ended, for the next to take
  Count* next = nullptr;                 // fixed once the count is in the list
};

struct Uses {
  std::mutex mutex;  // guards `over`; the exit waits under it, and uses that end during the exit
                     // take it to wake that wait
  std::condition_variable ended;
  bool over = false;  // the exit handler has ended, and OpenSSL's own may be under way
  // The exit's socket pair: the ends that waits watch and that the exit writes to.
  std::atomic<int> signal_watched = -1;
  std::atomic<int> signal_written = -1;
};

// What every use reads, without a guard of its own: nothing to destroy, so a use after the last
// exit handler still finds it. A use enters its count, then reads `exiting`; the exit sets
// `exiting`, then reads the counts. light_fence() and heavy_fence() put each pair in order, so a
// use that the exit did not see sees the exit, and is refused.
struct Gate {
  std::atomic<Count*> counts = nullptr;  // a list that only grows; counts are taken again
  std::atomic<bool> exiting = false;
};
constinit Gate gate;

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

thread_local Count* my_count = nullptr;

// Gives the count back when its thread ends; the uses that it still counts stay counted.
struct CountReturn {
  ~CountReturn() {
    if (my_count != nullptr) my_count->owned.store(false, std::memory_order_release);
    my_count = nullptr;
  }
};

Count* take_count() noexcept {
  for (Count* count = gate.counts.load(std::memory_order_acquire); count != nullptr;
       count = count->next) {
    bool free = false;
    if (!count->owned.load(std::memory_order_relaxed) &&
        count->owned.compare_exchange_strong(free, true, std::memory_order_acquire)) {
      return count;
    }
  }
  auto* count = new (std::nothrow) Count;
  if (count == nullptr) return nullptr;
  count->next = gate.counts.load(std::memory_order_relaxed);
  while (!gate.counts.compare_exchange_weak(count->next, count, std::memory_order_release)) {
  }
  return count;
}

Count* this_threads_count() noexcept {
  if (my_count != nullptr) return my_count;
  thread_local const CountReturn given_back;
  my_count = take_count();
  return my_count;
}

void add(std::atomic<long>& value) noexcept {
  value.store(value.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

long uses_running() noexcept {
  long running = 0;
  for (const Count* count = gate.counts.load(std::memory_order_acquire); count != nullptr;
       count = count->next) {
    // What left is read first: each use is entered before it leaves, so what is read of `entered`
    // then holds every use whose end was read.
    const long left = count->left_elsewhere.load(std::memory_order_acquire) +
                      count->left.load(std::memory_order_acquire);
    running += count->entered.load(std::memory_order_acquire) - left;
  }
  return running;
}

void leave(Count& count) noexcept {
  if (&count == my_count) {
    add(count.left);
  } else {
    count.left_elsewhere.fetch_add(1, std::memory_order_release);
  }
  light_fence();
  if (!gate.exiting.load(std::memory_order_relaxed)) return;
  Uses& all = uses();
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
  // The kernel's part of the fences is not inherited either.
  prepare_fences();
  for (Count* count = gate.counts.load(); count != nullptr; count = count->next) {
    count->entered = 0;
    count->left = 0;
    count->left_elsewhere = 0;
    count->owned = count == my_count;
  }
  gate.exiting = false;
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
    prepare_fences();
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
  Count* count = this_threads_count();
  if (count == nullptr) return;
  add(count->entered);
  light_fence();
  if (!gate.exiting.load(std::memory_order_relaxed)) {
    count_ = count;
  } else {
    leave(*count);
  }
}

CryptoUse::~CryptoUse() {
  if (count_ != nullptr) leave(*static_cast<Count*>(count_));
}

bool exit_has_begun() noexcept {
  return gate.exiting;
}

int exit_signal_fd() noexcept {
  return uses().signal_watched;
}

void begin_exit() noexcept {
  Uses& all = uses();
  if (gate.exiting.exchange(true)) return;
  heavy_fence();
  const char byte = 1;
  // The byte stays unread, so the descriptor stays readable for every later wait.
  if (const int fd = all.signal_written; fd >= 0) {
    send_without_signal(fd, std::string_view(&byte, 1));
  }
}

bool wait_for_crypto_uses(std::chrono::milliseconds limit) noexcept try {
  Uses& all = uses();
  std::unique_lock lock(all.mutex);
  return all.ended.wait_for(lock, limit, [] { return uses_running() == 0; });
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
