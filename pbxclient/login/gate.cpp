/*
 * Lets one login run at a time and cancels logins by counting instead of waiting for them. A
 * ticket remembers the logout count it was taken at, and a raised count makes it differ for good.
 * A turn is granted once no login and no logout is running. Sleeping tickets and waiting turns
 * share one condition variable, which cancellation and release both notify.
 */
#include "pbxclient/login/gate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "relay/waiting.h"
#include "session/events.h"
#include "session/guards.h"

namespace quorin {
namespace {

// `mutex` guards the other members, and every write of g_logout_status. The atomics are written
// under it and read anywhere, so that a ticket can be asked under any other lock.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<uint64_t> epoch = 0;          // the number of logouts so far
  std::atomic<uint64_t> relogin_epoch = 0;  // the number of times that re-logins were ended
  int logouts_running = 0;
  bool login_running = false;
  bool relogin_running = false;  // the login that has the turn is a re-login
  std::atomic<bool> closed = false;
  std::atomic<bool> without_folder = false;  // since a start-up found the folder another process's
  std::weak_ptr<StopSignal> stop;            // of the running login
};

// Never destroyed, so a thread that outlives the static objects at exit still finds a working
// mutex.
Gate& gate() {
  static auto& state = *new Gate;
  return state;
}

// The caller must hold the gate's mutex.
void cancel_logins_locked() {
  g_logout_status = 1;
  ++gate().epoch;
  thread_vars_clean(reloginthread());
  // The epoch is already raised here: a login that the signal wakes asks cancelled() without the
  // lock and must get true.
  if (const auto stop = gate().stop.lock()) stop->raise();
  gate().changed.notify_all();
}

}  // namespace

LoginTicket LoginTicket::take() {
  SessionWrite session_write = begin_session_write();
  StoragePlace store_place = storage_place(StoredFile::kCallStore);
  const std::lock_guard lock(gate().mutex);
  return LoginTicket(gate().epoch, std::move(session_write), std::move(store_place));
}

// The copy keeps its epoch, so a logout still cancels it, and a ticket that was cancelled before
// stays so.
LoginTicket LoginTicket::for_relogin() const {
  LoginTicket ticket = *this;
  const std::lock_guard lock(gate().mutex);
  ticket.relogin_epoch_ = gate().relogin_epoch;
  return ticket;
}

// A ticket taken at epoch 4 is cancelled once a logout makes it 5. The re-login count matters just
// to tickets that carry one.
bool LoginTicket::cancelled_locked() const {
  return gate().closed || gate().without_folder || gate().epoch != epoch_ ||
         (relogin_epoch_ && *relogin_epoch_ != gate().relogin_epoch);
}

bool LoginTicket::cancelled() const {
  return cancelled_locked();
}

// The mutex isn't recursive: work that calls take(), release() or anything else that locks the
// gate would deadlock. It may ask cancelled().
bool LoginTicket::unless_cancelled(const std::function<void()>& work) const {
  const std::lock_guard lock(gate().mutex);
  if (cancelled_locked()) return false;
  work();
  return true;
}

bool LoginTicket::end_relogins(const std::function<void(bool relogin_has_turn)>& work) const {
  const std::lock_guard lock(gate().mutex);
  if (cancelled_locked()) return false;
  // The logout epoch stays as it is, so tickets of ordinary logins survive this.
  ++gate().relogin_epoch;
  thread_vars_clean(reloginthread());
  // The stored signal may belong to an ordinary login, which must not be stopped here.
  if (gate().relogin_running) {
    if (const auto stop = gate().stop.lock()) stop->raise();
  }
  gate().changed.notify_all();
  work(gate().relogin_running);
  return true;
}

bool LoginTicket::sleep(std::chrono::milliseconds duration) const {
  std::unique_lock lock(gate().mutex);
  // The wait yields true on cancellation, hence the negation: a full sleep returns true.
  return !gate().changed.wait_for(lock, duration, [&] { return cancelled_locked(); });
}

std::shared_ptr<StopSignal> LoginTicket::stop_signal() const {
  auto stop = std::make_shared<StopSignal>();
  // Stored under the lock, so a logout either finds the signal and raises it, or came first and it
  // is raised here. The gate holds it weakly; the caller keeps it alive.
  if (!unless_cancelled([&] { gate().stop = stop; })) stop->raise();
  return stop;
}

LoginTurn::LoginTurn(LoginTicket ticket) : ticket_(std::move(ticket)) {
  std::unique_lock lock(gate().mutex);
  gate().changed.wait(lock, [&] {
    return ticket_.cancelled_locked() || (!gate().login_running && gate().logouts_running == 0);
  });
  // The wait ends for either reason, and a cancelled ticket must not take the turn even if it is
  // free.
  if (ticket_.cancelled_locked()) return;
  gate().login_running = true;
  gate().relogin_running = ticket_.relogin_epoch_.has_value();
  held_ = true;
}

void LoginTurn::release() {
  // Makes a second release harmless: the destructor after an early release must not clear the turn
  // of the next login.
  if (!held_) return;
  held_ = false;
  const std::lock_guard lock(gate().mutex);
  gate().login_running = false;
  gate().relogin_running = false;
  gate().changed.notify_all();
}

LogoutScope::LogoutScope() {
  const std::lock_guard lock(gate().mutex);
  cancel_logins_locked();
  // A count, since logouts can overlap: with two under way, logins wait until both have ended.
  ++gate().logouts_running;
}

LogoutScope::~LogoutScope() {
  const std::lock_guard lock(gate().mutex);
  --gate().logouts_running;
  gate().changed.notify_all();
}

void close_gate() {
  const std::lock_guard lock(gate().mutex);
  gate().closed = true;
  cancel_logins_locked();
}

bool logins_refused() {
  return gate().closed || gate().without_folder;
}

void refuse_logins_without_folder() {
  const std::lock_guard lock(gate().mutex);
  gate().without_folder = true;
  cancel_logins_locked();
}

void admit_logins_with_folder() {
  const std::lock_guard lock(gate().mutex);
  // Without this return, an ordinary start-up would raise the epoch and cancel valid tickets.
  if (!gate().without_folder) return;
  gate().without_folder = false;
  ++gate().epoch;
}

void wait_for_running_login(std::chrono::milliseconds limit) {
  std::unique_lock lock(gate().mutex);
  gate().changed.wait_for(lock, limit, [] { return !gate().login_running; });
}

}  // namespace quorin
