// The end of the process, as OpenSSL sees it. OpenSSL tears itself down in an exit handler that
// runs after the library's own (libcurl's TLS sets it up before any code of ours runs), so from
// the moment our handler begins, no new use of OpenSSL may start, and the handler waits for the
// uses under way. Every OpenSSL call of the library, the store's page cipher and every transfer
// over HTTP go through CryptoUse, so that a later one can't skip the rule.
#pragma once

#include <chrono>

namespace quorin {

// One use of OpenSSL, or of what works through it, for as long as it lives. Refused once the exit
// has begun: the caller then fails as it would had OpenSSL failed.
class CryptoUse {
 public:
  CryptoUse() noexcept;
  ~CryptoUse();
  CryptoUse(const CryptoUse&) = delete;
  CryptoUse& operator=(const CryptoUse&) = delete;

  explicit operator bool() const { return admitted_; }

 private:
  bool admitted_;
};

// Whether the exit has begun. Long work asks it at each step and gives up.
bool exit_has_begun() noexcept;

// A descriptor that becomes readable when the exit begins, for waits on descriptors; -1 when the
// process was out of them.
int exit_signal_fd() noexcept;

// For the exit handler: refuses every later use and wakes every wait on exit_signal_fd().
void begin_exit() noexcept;

// Then waits up to `limit` for the uses under way to end. False if some are still running.
bool wait_for_crypto_uses(std::chrono::milliseconds limit) noexcept;

// For freeing what OpenSSL made: runs `release` while OpenSSL is sure to be there, until the exit
// handler ends; after that, the memory is left to the end of the process.
void release_while_openssl_lasts(void (*release)(void*), void* what) noexcept;

// The exit handler's last step.
void end_exit() noexcept;

}  // namespace quorin
