// The end of the process, as OpenSSL sees it. OpenSSL tears itself down in an exit handler of its
// own, registered when it is first initialised. The library registers a handler when it loads,
// right after initialising OpenSSL, so that it runs before OpenSSL's, whatever the host calls
// first; a start-up registers one more, which stops the tasks before the host's own handlers run.
// From the moment it begins, no new use of OpenSSL may start, and it waits for the uses under way.
// Every OpenSSL call of the library, the store's page cipher and every transfer over HTTP go
// through CryptoUse, so that a later one can't skip the rule.
//
// An exit is its own process's: a child of fork() gets an exit signal and a count of uses of its
// own, and neither side's exit refuses or wakes anything of the other.
#pragma once

#include <chrono>

namespace quorin {

// How long the exit waits for the uses under way.
inline constexpr std::chrono::milliseconds kLongestUseAtExit{2'000};

// One use of OpenSSL, or of what works through it, for as long as it lives. Refused once the exit
// has begun: the caller then fails as it would had OpenSSL failed. It shares no lock with other
// uses.
class CryptoUse {
 public:
  CryptoUse() noexcept;
  ~CryptoUse();
  CryptoUse(const CryptoUse&) = delete;
  CryptoUse& operator=(const CryptoUse&) = delete;

  explicit operator bool() const { return count_ != nullptr; }

 private:
  void* count_ = nullptr;  // the count that this use is in, if admitted
};

// Whether the exit has begun. Long work asks it at each step and gives up.
bool exit_has_begun() noexcept;

// A descriptor that becomes readable when the exit begins, for waits on descriptors; -1 when the
// process was out of them.
int exit_signal_fd() noexcept;

// For the exit handlers: refuses every later use and wakes every wait on exit_signal_fd().
void begin_exit() noexcept;

// Then waits up to `limit` for the uses under way to end. False if some are still running.
bool wait_for_crypto_uses(std::chrono::milliseconds limit) noexcept;

// For freeing what OpenSSL made: runs `release` while OpenSSL is sure to be there, until the exit
// handler ends; after that, the memory is left to the end of the process.
void release_while_openssl_lasts(void (*release)(void*), void* what) noexcept;

// The exit handler's last step.
void end_exit() noexcept;

}  // namespace quorin
