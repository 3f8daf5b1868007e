// The host's ways into the login procedure.
#include <cstdlib>

#include "pbxclient/login/login.h"
#include "pbxclient/login/relogin.h"
#include "pbxclient/login/timing.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/md5.h"
#include "runtime/text.h"
#include "session/events.h"
#include "session/session_file.h"

using namespace quorin;

namespace {

std::string_view mode_for(const LoginInfo& info) {
  return text_of(info.pbxidentify).empty() ? "custom" : "qcs";
}

}  // namespace

int pbxapp_login_by_user_input(const LoginInfo* info, int networkstate, int* pwderrtimes,
                               ServerInfo* out, const char* mode) try {
  if (info == nullptr) return -1;
  LoginTurn turn(LoginTicket::take());
  QLOG_DEBUG("login by user input.\n");
  return pbxapp_login(turn, {.info = *info,
                             .networkstate = networkstate,
                             .type = "plaintext",
                             .method = "manual",
                             .mode = view(mode),
                             .out = out,
                             .pwderrtimes = pwderrtimes,
                             .replaces_session = true});
} catch (...) {
  return -1;
}

int pbxapp_login_by_url(const LoginInfo* info, int networkstate, ServerInfo* out, int) try {
  if (info == nullptr) return -1;
  LoginTurn turn(LoginTicket::take());
  QLOG_DEBUG("login by qrcode or url.\n");
  return pbxapp_login(turn, {.info = *info,
                             .networkstate = networkstate,
                             .type = "qrcode",
                             .method = "manual",
                             .mode = mode_for(*info),
                             .out = out,
                             .replaces_session = true});
} catch (...) {
  return -1;
}

int pbxapp_login_by_qrcode(const LoginInfo* info, int networkstate, ServerInfo* out, int unused) {
  return pbxapp_login_by_url(info, networkstate, out, unused);
}

int pbxapp_login_by_other_account(const LoginInfo* info, int networkstate, ServerInfo* out,
                                  int) try {
  if (info == nullptr) return -1;
  LoginTurn turn(LoginTicket::take());
  if (!turn) return kNotConnected;
  save_session(turn.ticket().session_write());
  const int result =
      pbxapp_login(turn, {*info, networkstate, "qr2code", "manual", mode_for(*info), out});
  QLOG_DEBUG("switch accuout return status :%d.\n", result);
  if (result != 0 && result != kDefaultPassword && turn) {
    reload_session();
    start_cache_login(turn.ticket(), networkstate);
  }
  return result;
} catch (...) {
  return -1;
}

int pbxapp_login_sync_with_cache_info(LoginInfo* info, ServerInfo* out, int* pwderrtimes,
                                      int networkstate, const char* mode) try {
  if (info == nullptr) return -1;
  LoginTurn turn(LoginTicket::take());
  LoginRequest request{.info = *info,
                       .networkstate = networkstate,
                       .mode = view(mode),
                       .out = out,
                       .pwderrtimes = pwderrtimes,
                       .replaces_session = true};
  const int result = login_with_cache(turn, request);
  set_text(info->password, text_of(request.info.password));
  return result;
} catch (...) {
  return -1;
}

int pbxapp_pc_auto_login(LoginInfo* info, ServerInfo* out, int* pwderrtimes, int networkstate,
                         const char* mode) try {
  if (info == nullptr) return -1;
  LoginTurn turn(LoginTicket::take());
  QLOG_DEBUG("pc auto login.\n");
  if (!turn) return kNotConnected;
  take_stored_password(*info);
  const LoginRequest request{.info = *info,
                             .networkstate = networkstate,
                             .type = "md5",
                             .method = "manual",
                             .mode = view(mode),
                             .out = out,
                             .pwderrtimes = pwderrtimes,
                             .replaces_session = true};
  if (pbxapp_login(turn, request) == 0) return 0;

  turn.release();
  turn.ticket().sleep(login_timing.auto_login_retry);
  LoginTurn second_turn(turn.ticket());
  return pbxapp_login(second_turn, request);
} catch (...) {
  return -1;
}

int pbxapp_login_asyn_with_cache_info(int networkstate) try {
  start_cache_login(LoginTicket::take(), networkstate);
  return 0;
} catch (...) {
  return 0;
}

int pbxapp_init_login_info(const AppInfo* appinfo, const char* localip, int localport,
                           const char* publicip, int publicport, const char* username,
                           const char* password) try {
  if (appinfo != nullptr) {
    if (const int started = pbxapp_init_app_info(appinfo, nullptr); started != 0) return started;
  }
  std::srand(static_cast<unsigned>(now_seconds()));
  take_current_folder();
  update_session(begin_session_write(), [&](AppSession& s) {
    save_ipaddr(s.ipaddrinfo, localip, localport, publicip, publicport);
    if (username != nullptr) set_text(s.username, username);
    if (!view(password).empty()) set_text(s.password, md5_hex(password));
  });
  return 0;
} catch (...) {
  return -1;
}

int pbxapp_is_login() {
  return g_logout_status == 0 ? 1 : 0;
}

int pbxapp_passwd_is_null() try {
  take_current_folder();
  return session().with([](const AppSession& s) { return text_of(s.password).empty() ? 1 : 0; });
} catch (...) {
  return 1;
}
