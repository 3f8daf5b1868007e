#include "pbxclient/login/watchdog.h"

#include <chrono>

#include <quorin/login_helpers.h>
#include <quorin/settings.h>

#include "pbxclient/control/sip_account.h"
#include "pbxclient/login/gate.h"
#include "pbxclient/login/timing.h"
#include "runtime/guarded.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/text.h"
#include "session/events.h"
#include "session/session.h"
#include "session/tasks.h"

namespace quorin {
namespace {

Guarded<RegisterInfo>& lreginfo() {
  static auto& info = *new Guarded<RegisterInfo>;
  return info;
}

// Not the wall clock: were that set back, no check would start until it had caught up.
int64_t steady_seconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::seconds>(now).count();
}

// A logout ends the check, so that one user's account is never announced to the next.
void pbxapp_register(const LoginTicket& ticket) {
  if (gnetworksimultaneous == NETWORK_NONE) return;
  const HostPtr<SipExtensionInfo> account(pbxapp_get_sipext_info());
  if (!account) return;
  if (account->transport[0] == '\0') set_text(account->transport, "1");
  if (!sip_account_differs(session().copy().srvinfo, *account)) return;

  QLOG_DEBUG("sip register info is changed, send event EVENT_SIPPASSWORD_CHANGED\n");
  if (account->registername[0] == '\0') set_text(account->registername, text_of(account->name));
  ServerInfo server{};
  ticket.unless_cancelled([&] { server = update_sip_account(*account); });
  if (ticket.sleep(login_timing.sip_change_delay)) raise_event(EVENT_SIPPASSWORD_CHANGED, server);
}

}  // namespace

RegisterVerdict count_registration(RegisterInfo& info, int code, int64_t now) noexcept {
  if (code == 200) {
    info.failcount = 0;
    return {.result = 0, .start_check = false};
  }
  if (info.lasttime && now - *info.lasttime <= 1) return {.result = -1, .start_check = false};
  info.lasttime = now;
  return {.result = ++info.failcount == 3 ? -2 : -1, .start_check = true};
}

bool sip_account_differs(const ServerInfo& server, const SipExtensionInfo& account) noexcept {
  return text_of(account.port) != text_of(server.sipport) ||
         text_of(account.name) != text_of(server.username) ||
         text_of(account.registername) != text_of(server.registername) ||
         text_of(account.transport) != text_of(server.transport) ||
         text_of(account.srtp) != text_of(server.srtp) ||
         text_of(account.password) != text_of(server.sippasswd);
}

void reset_register_watchdog() {
  lreginfo().set({});
}

}  // namespace quorin

using namespace quorin;

int pbxapp_check_register(const char* status, int code) try {
  if (status == nullptr || view(status) == "unregister") return -1;
  const RegisterVerdict verdict = lreginfo().with(
      [&](RegisterInfo& info) { return count_registration(info, code, steady_seconds()); });
  if (verdict.start_check) run_task([ticket = LoginTicket::take()] { pbxapp_register(ticket); });
  return verdict.result;
} catch (...) {
  return -1;
}
