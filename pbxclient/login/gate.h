// Keeps logins apart from each other, and lets a logout cancel them without waiting for them.
//
// The gate's lock comes before every other lock of the library. Nothing under it waits for the
// network or calls the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "session/paths.h"
#include "session/session_file.h"

namespace quorin {

class StopSignal;

// Taken when a login is asked for. The next logout cancels it for good, and so does the next
// end_relogins() the ticket of a re-login.
class LoginTicket {
 public:
  static LoginTicket take();

  // The same ticket for the re-login task, which end_relogins() cancels too.
  LoginTicket for_relogin() const;

  // Takes no lock, so that it may be asked under any.
  bool cancelled() const;

  // The login saves its user only where and for the start-up that it was asked for.
  const SessionWrite& session_write() const { return session_write_; }
  // And it changes the call-record store only in the file that was in use when it was asked for.
  const StoragePlace& store_place() const { return store_place_; }

  // Runs the work under the gate's lock, so that it comes wholly before a logout or not at all.
  bool unless_cancelled(const std::function<void()>& work) const;

  // The same, after it has cancelled the tickets of every re-login and told the re-login task to
  // stop, so that none of them can sign in or start anything afterwards. The work is told whether a
  // re-login has the turn: the connection that is current is then that re-login's.
  bool end_relogins(const std::function<void(bool relogin_has_turn)>& work) const;

  // False as soon as the ticket is cancelled.
  bool sleep(std::chrono::milliseconds duration) const;

  // A signal that is raised when the ticket is cancelled. Only for the login that has the turn.
  std::shared_ptr<StopSignal> stop_signal() const;

 private:
  friend class LoginTurn;
  LoginTicket(uint64_t epoch, SessionWrite session_write, StoragePlace store_place)
      : epoch_(epoch),
        session_write_(std::move(session_write)),
        store_place_(std::move(store_place)) {}
  bool cancelled_locked() const;

  uint64_t epoch_;
  std::optional<uint64_t> relogin_epoch_;  // only for a re-login
  SessionWrite session_write_;
  StoragePlace store_place_;
};

// The right to run a login, which one thread has at a time. Not a lock: a logout passes it by.
class LoginTurn {
 public:
  // Waits for the running login and for a logout under way. False if cancelled meanwhile.
  explicit LoginTurn(LoginTicket ticket);
  ~LoginTurn() { release(); }
  LoginTurn(const LoginTurn&) = delete;
  LoginTurn& operator=(const LoginTurn&) = delete;

  explicit operator bool() const { return held_; }
  const LoginTicket& ticket() const { return ticket_; }
  void release();

 private:
  LoginTicket ticket_;
  bool held_ = false;
};

// Marks the user as logged out, cancels every ticket and stops the re-login. Logins that are asked
// for later wait until the scope ends, so that it tears down nothing of theirs.
class LogoutScope {
 public:
  LogoutScope();
  ~LogoutScope();
  LogoutScope(const LogoutScope&) = delete;
  LogoutScope& operator=(const LogoutScope&) = delete;
};

// For the end of the process: the same, and every later ticket is cancelled from the start.
void close_gate();

// For a start-up that found the storage folder another process's: the same, until a start-up
// takes a folder. Tickets taken meanwhile stay cancelled.
void refuse_logins_without_folder();
void admit_logins_with_folder();

// Whether every ticket is cancelled until further notice: the exit has closed the gate, or the
// process holds no folder. A caller that takes a new ticket after a logout stops trying then.
bool logins_refused();

// Until the login that has the turn releases it. A login writes nothing once it has.
void wait_for_running_login(std::chrono::milliseconds limit);

}  // namespace quorin
