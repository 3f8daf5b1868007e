// Logging out, changes of the network, the background, and the end of the process.
#include "pbxclient/login/life_cycle.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "pbxclient/control/connection.h"
#include "pbxclient/login/login_data.h"
#include "pbxclient/login/relogin.h"
#include "pbxclient/login/session_end.h"
#include "relay/relay.h"
#include "runtime/clock.h"
#include "runtime/ending.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "schema/xml.h"
#include "session/events.h"
#include "session/session_file.h"
#include "session/tasks.h"

namespace quorin {
namespace {

std::atomic<int64_t> g_backgound_time = 0;

// The process whose tasks stop_tasks() is to stop, and whether it has.
std::atomic<pid_t> tasks_owner = 0;
std::atomic<bool> exiting = false;

void send_logout(const std::shared_ptr<Connection>& connection) try {
  const auto body = record_xml(login_data(session().copy()), kLoginDataCapacity);
  std::optional<Request> request = build_req_data(connection, LOGOUT, body.value_or(""));
  ParseResponseParam reply;
  if (request) send_and_parse_response(std::move(*request), reply);
} catch (const std::bad_alloc&) {
  // The PBX notices the closed connection as well.
}

void leave_relay(const SessionWrite& began) {
  const bool tunnel = g_qcs_mode;
  if (tunnel) {
    update_session(began, forget_relay_address);
  }
  if (!tunnel && !qcs_tasks_running()) return;
  if (tunnel && qcs_tasks_running()) std::this_thread::sleep_for(login_timing.tunnel_grace);
  QLOG_DEBUG("QCS_DEBUG exit qcs thread\n");
  exit_qcs_thread();
}

void sign_out() {
  const SessionWrite began = begin_session_write();
  const LogoutScope scope;
  const std::shared_ptr<Connection> connection = current_connection();
  // Not after the PBX's answer to the logout, which may be long in coming.
  connection->end_downloads();
  if (connection->is_open()) send_logout(connection);
  pbxapp_clean_data(connection);
  // The user has left that PBX: no web address is to point at it any more.
  set_activeserver({}, 0);
  leave_relay(began);
  // A login that this cancelled may still be on its way out, and could save its user into the
  // storage that the host moves to next. No new login takes the turn while the scope lasts.
  wait_for_running_login(login_timing.logout_cleanup);
}

// Tries with a new ticket each time until a try comes between two logouts, which it does unless
// logins are refused for good.
void with_a_ticket(const std::function<bool(const LoginTicket&)>& attempt) {
  while (!exiting && !logins_refused() && !attempt(LoginTicket::take())) continue;
}

// Under the gate's lock, so that a login can't complete halfway through the work.
void apart_from_logins(const std::function<void()>& work) {
  with_a_ticket([&](const LoginTicket& ticket) { return ticket.unless_cancelled(work); });
}

// The user stays signed in at the PBX, and the host, which is going away, hears nothing more.
void stop_tasks() noexcept try {
  // First, so that every long piece of work gives up at its next step rather than be waited for.
  begin_exit();
  // A child of the host has our sockets but none of our threads: the tasks are its parent's.
  if (getpid() != tasks_owner) return;
  exiting = true;
  pbxapp_set_callback(nullptr);
  close_gate();
  begin_connection();
  exit_qcs_thread();
  wait_for_running_login(login_timing.exit_cleanup);
  wait_for_idle_pool(login_timing.exit_cleanup);
  // A host's thread may be inside the store or another cipher, which OpenSSL's handler tears down.
  wait_for_crypto_uses(login_timing.exit_cleanup);
} catch (...) {
  // The process ends either way.
}

}  // namespace

bool tunnel_is_stale(int64_t background_time, int64_t now) {
  return now < background_time || now - background_time > login_timing.longest_background.count();
}

void stop_tasks_at_exit() {
  pid_t none = 0;
  if (!tasks_owner.compare_exchange_strong(none, getpid())) return;
  // libxml2 tears itself down at exit too. Handlers run in reverse order, so with it set up before
  // ours is registered, no task is inside it by then.
  init_xml_parser();
  std::atexit(stop_tasks);
}

}  // namespace quorin

using namespace quorin;

int pbxapp_logout() try {
  if (exiting) return 0;
  sign_out();
  QLOG_DEBUG("start clean up resources.\n");
  const int busy = wait_for_idle_pool(login_timing.logout_cleanup);
  QLOG_DEBUG("end clean up resources xx_threadpool_work_num==%d\n", busy);
  return 0;
} catch (...) {
  return 0;
}

int pbxapp_network_changed(int networkstate) try {
  session().with([](AppSession& s) {
    s.relay.af = AF_INET;
    set_text(s.relay.tunneltarget, text_of(s.relay.qcsip));
  });
  close_qcs_tcp_connect();
  gnetworksimultaneous = networkstate;
  start_relogin();
  return 0;
} catch (...) {
  return -1;
}

void pbxapp_set_networksimultaneous(int networkstate) {
  gnetworksimultaneous = networkstate;
}

int pbxapp_out_app() {
  const int64_t now = now_seconds();
  g_backgound_time = now;
  QLOG_DEBUG("app into backgroud, and g_backgound_time :%lld\n", static_cast<long long>(now));
  return 0;
}

int pbxapp_into_app() try {
  const long long now = now_seconds();
  const long long then = g_backgound_time;
  QLOG_DEBUG("app into foreground, and currenttime:%lld, g_backgound_time :%lld, offset: %lld\n",
             now, then, now - then);
  if (then == 0) return -1;
  if (tunnel_is_stale(then, now)) close_qcs_tcp_connect();
  return 0;
} catch (...) {
  return -1;
}

int pbxapp_android_background() try {
  QLOG_DEBUG("android real into backgroud\n");
  with_a_ticket(
      [](const LoginTicket& ticket) { return end_session(ticket, SessionEnd::kSuspended); });
  return 0;
} catch (...) {
  return -1;
}

int pbxapp_android_foreground() try {
  QLOG_DEBUG("android real into foregroud\n");
  apart_from_logins([] {
    thread_vars_set_cancreatenow(reloginthread(), true);
    // Nobody's tunnel comes back for a user who is signed in no more.
    if (g_logout_status == 0) init_qcs_pthread();
  });
  start_relogin();
  return 0;
} catch (...) {
  return -1;
}

char* pbxapp_check_network_connectivity() try {
  constexpr int kSize = 256;
  const AppSession s = session().copy();
  if (!has_relay(s)) return nullptr;
  return allocate_text(format("https://%s:11004", s.relay.qcsip), kSize).release();
} catch (...) {
  return nullptr;
}
