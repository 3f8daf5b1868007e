#include "pbxclient/login/relogin.h"

#include "pbxclient/login/login.h"
#include "pbxclient/login/login_data.h"
#include "pbxclient/login/session_end.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/events.h"
#include "session/session.h"
#include "session/session_file.h"

namespace quorin {
namespace {

using std::chrono::milliseconds;

constexpr int kAttemptsPerCycle = 10;
constexpr int kAttemptThatWarns = 2;

// Results that no further attempt would change.
constexpr struct {
  int result;
  EventId event;
} kStopCodes[] = {
    {401, EVENT_LOGIN_AUTH_FAILED},     {403, EVENT_LOGIN_AUTH_FAILED},
    {404, EVENT_LOGIN_REFUSED_404},     {405, EVENT_LOGIN_REFUSED_405},
    {kLoginLocked, EVENT_LOGIN_LOCKED}, {411, EVENT_LOGIN_REFUSED_411},
    {kRelayExpired, EVENT_QCS_EXPIRED}, {kLoginModeChanged, EVENT_LOGIN_MODE_CHANGED},
};

// Returns the wait as it was.
milliseconds grow(milliseconds& wait) {
  const milliseconds before = wait;
  if (wait < login_timing.relogin_longest_wait) wait += login_timing.relogin_wait_step;
  return before;
}

LoginInfo stored_login(const AppSession& s) {
  LoginInfo info{};
  set_text(info.username, text_of(s.username));
  set_text(info.localip, text_of(s.ipaddrinfo.localip));
  info.localport = s.ipaddrinfo.localport;
  set_text(info.publicip, text_of(s.ipaddrinfo.publicip));
  info.publicport = s.ipaddrinfo.publicport;
  std::string identity(text_of(s.relay.pbxidentify));
  if (s.qcsbeta == 1 && !identity.empty()) identity += kBetaSuffix;
  set_text(info.pbxidentify, identity);
  set_text(info.cachetype, "sdkcache");
  return info;
}

int attempt_login(LoginTurn& turn, Instance instance, bool reset_relay) {
  // The login to try is the current folder's, also after a move by the path alone.
  take_current_folder();
  const AppSession s = session().copy();
  LoginRequest request{.info = stored_login(s),
                       .networkstate = gnetworksimultaneous,
                       .mode = s.loginflag != LOGINFLAG_CUSTOM ? "qcs" : "custom",
                       .relogin = instance};
  request.info.resetrelay = reset_relay ? 1 : 0;
  return login_with_cache(turn, request);
}

// One pass of the task. Returns how long to wait before the next; nothing at the end.
std::optional<milliseconds> run_pass(const LoginTicket& ticket, Instance instance,
                                     ReloginPlan& plan) {
  if (gnetworksimultaneous == NETWORK_NONE) {
    const milliseconds wait = plan.wait_for_network();
    QLOG_WARNING("current is not network. wait %d millisecond to continue check..\n",
                 static_cast<int>(wait.count()));
    return wait;
  }

  const bool reset_relay = plan.begin_attempt();
  // The turn comes first: a login of the host's that is still running may change the account.
  LoginTurn turn(ticket);
  const int result = attempt_login(turn, instance, reset_relay);
  // A logout is no failure to tell the host about.
  if (ticket.cancelled()) return milliseconds(0);
  const ReloginPlan::Step step = plan.after_attempt(result);
  // Under the turn, so that a login of the host's that comes next is not undone.
  const bool gave_up = !step.wait && result != 0 && result != kDefaultPassword;
  if (gave_up) end_session(ticket, SessionEnd::kNobodySignedIn);
  // The host's callback may ask for a login, which waits for the turn.
  turn.release();
  if (step.event) {
    // The host hears why nobody is signed in any more.
    raise_event_even_if_logged_out(*step.event);
    QLOG_DEBUG("relogin failed, and send eventid %d to app\n", *step.event);
  }
  if (step.wait) {
    QLOG_WARNING("login failed. wait %d millisecond to re-login..\n",
                 static_cast<int>(step.wait->count()));
  }
  return step.wait;
}

void cb_pthread_relogin(const LoginTicket& ticket, Instance instance) {
  QLOG_DEBUG("relogin thread start\n");
  ReloginPlan plan;
  for (std::optional<milliseconds> wait = milliseconds(0); wait;) {
    if (!thread_vars_sleep(reloginthread(), instance, *wait) || ticket.cancelled()) {
      QLOG_DEBUG("relogin thread exit because exit flag.\n");
      break;
    }
    wait = run_pass(ticket, instance, plan);
  }
  QLOG_DEBUG("relogin thread end\n");
}

bool launch(const LoginTicket& ticket) {
  return start_guarded_task(reloginthread(),
                            [ticket](Instance instance) { cb_pthread_relogin(ticket, instance); });
}

}  // namespace

void start_relogin() {
  const LoginTicket ticket = LoginTicket::take().for_relogin();
  ticket.unless_cancelled([&] {
    if (g_logout_status == 0) launch(ticket);
  });
}

void start_cache_login(const LoginTicket& ticket, int networkstate) {
  QLOG_DEBUG("app cache login.\n");
  gnetworksimultaneous = networkstate;
  const LoginTicket relogin = ticket.for_relogin();
  relogin.unless_cancelled([&] {
    if (launch(relogin)) g_logout_status = 0;
  });
}

bool ReloginPlan::begin_attempt() {
  attempt_ = attempt_ % kAttemptsPerCycle + 1;
  return attempt_ == kAttemptsPerCycle;
}

ReloginPlan::Step ReloginPlan::after_attempt(int result) {
  if (result == 0 || result == kDefaultPassword) return {};
  if (result == kNoPassword) return {EVENT_PASSWORD_NULL, std::nullopt};
  if (result == kPublicKeyFailed || result == kKeyExchangeFailed) {
    // The PBX is there, so it is worth trying again soon.
    attempt_ = 0;
    retry_wait_ = login_timing.relogin_wait_after_key_failure;
    return {std::nullopt, grow(retry_wait_)};
  }
  if (attempt_ == kAttemptThatWarns) return {EVENT_RELOGIN_FAILED, grow(retry_wait_)};
  for (const auto& stop : kStopCodes) {
    if (stop.result == result) return {stop.event, std::nullopt};
  }
  return {std::nullopt, grow(retry_wait_)};
}

milliseconds ReloginPlan::wait_for_network() {
  attempt_ = 0;
  return grow(network_wait_);
}

}  // namespace quorin
