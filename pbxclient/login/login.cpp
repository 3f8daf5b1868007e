#include "pbxclient/login/login.h"

#include "pbxclient/cdr/store.h"
#include "pbxclient/cdr/sync.h"
#include "pbxclient/control/elements.h"
#include "pbxclient/login/heartbeat.h"
#include "pbxclient/login/key_exchange.h"
#include "pbxclient/login/login_data.h"
#include "pbxclient/login/route.h"
#include "pbxclient/login/session_end.h"
#include "relay/relay.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/events.h"
#include "session/session_file.h"

namespace quorin {
namespace {

// Takes the request into the session. Returns the record to send, or nothing without a password.
std::optional<LoginData> prepare(const LoginTicket& ticket, const LoginRequest& request) {
  take_current_folder();
  session().with([&](AppSession& s) { apply_login_request(s, request); });
  if (pbxapp_passwd_is_null() != 0) reload_session();
  if (pbxapp_passwd_is_null() != 0) {
    QLOG_NOTICE("===session password is null===.\n");
    return std::nullopt;
  }
  // A switch of accounts leaves the stored one alone until the new one is accepted.
  if (request.type != "qr2code") save_session(ticket.session_write());

  LoginData data = session().with([&](AppSession& s) {
    set_text(s.sessionid, gen_sessionid(text_of(s.username), text_of(s.devicemark)));
    if (s.loginflag == LOGINFLAG_QCS_LOCAL) s.loginflag = LOGINFLAG_QCS;
    if (request.info.resetrelay == 1 && s.loginflag == LOGINFLAG_QCS) set_text(s.relay.qcsip, "");
    return login_data(s);
  });
  set_text(data.logintype, sent_login_type(request.type));
  set_text(data.loginmethod, request.method);
  return data;
}

int exchange_keys(const std::shared_ptr<Connection>& connection) {
  if (pbxapp_get_rsa_file(connection) != 0) {
    QLOG_ERROR("Server RSA failed, stop login.\n");
    return kPublicKeyFailed;
  }
  if (pbxapp_exchange_aes_key(connection) != 0) {
    QLOG_ERROR("Server AES failed, stop login.\n");
    return kKeyExchangeFailed;
  }
  return 0;
}

int send_login(LoginStep& step, LoginData data, ParseResponseParam& reply) {
  if (session().copy().loginflag == LOGINFLAG_QCS) set_text(data.qcslogin, "yes");
  const std::optional<std::string> body = record_xml(data, kLoginDataCapacity);
  if (!body) return kNoRequest;
  const int error = step.exchange(LOGIN, *body, reply);
  if (error != 0) QLOG_ERROR("Login Failed, ret :%d\n", error);
  return error;
}

int take_refusal(const LoginTicket& ticket, const LoginRequest& request,
                 const ParseResponseParam& reply) {
  const Refusal refusal = read_refusal(reply.rspid, reply.data);
  if (refusal.pwderrtimes && request.pwderrtimes != nullptr) {
    *request.pwderrtimes = *refusal.pwderrtimes;
    QLOG_NOTICE("pbxapp_login==pwderrtimes:%d\n", *refusal.pwderrtimes);
  }
  if (refusal.result == kLoginExpired && request.type == "qrcode") {
    update_session(ticket.session_write(), [](AppSession& s) { set_text(s.password, ""); });
  }
  QLOG_NOTICE("Login failed status:%d and reason:%s\n", refusal.result, refusal.reason.c_str());
  return refusal.result;
}

// Stores the accepted login, in one write of the session file: one that held the QR-code id under
// the type of a password would be of no use.
void store_login(const LoginTicket& ticket, const LoginRequest& request, const LoginRoute& route,
                 const std::optional<ServerInfo>& server) {
  update_session(ticket.session_write(), [&](AppSession& s) {
    set_text(s.loginmode, "");
    if (!server) return;
    s.srvinfo = *server;
    if (sent_login_type(request.type) == "qrcode") {
      set_text(s.password, text_of(server->md5password));
    }
    if (route.tunnel) set_text(s.relay.pbxidentify, text_of(server->sn));
    set_text(s.servertimezone, text_of(server->timezone));
    set_text(s.extension, text_of(server->username));
  });
}

std::optional<ServerInfo> read_server_info(const Reached& reached, std::string_view reply) {
  ServerInfo server{};
  if (!data2struct(reply, server)) return std::nullopt;
  if (!text_of(server.srvaeskey).empty()) {
    use_aes_key(*reached.connection, text_of(server.srvaeskey));
  }
  adapt_server_info(server, reached.route);
  return server;
}

// Leaves the connection to write what the PBX pushes for this user, into the store as it is now.
int prepare_call_records(const LoginTicket& ticket, const ServerInfo& server,
                         Connection& connection) {
  UserInfo user{};
  set_text(user.sn, text_of(server.sn));
  set_text(user.username, text_of(server.username));
  const LoginStart login{ticket.store_place(), [&ticket] { return ticket.cancelled(); }};
  // Such a user is signed in all the same, and must not see the call records of the one before.
  const bool default_password = text_of(server.defpassword) == "yes";
  if (default_password) {
    cdr_keep(user, login);
  } else {
    cdr_init(user, text_of(server.resetappdata), login);
  }
  connection.set_write_start(begin_write(user));
  return default_password ? kDefaultPassword : 0;
}

// The moment at which the user counts as signed in. False when a logout came first, or the
// connection is gone already: nothing would notice that afterwards.
bool commit(const LoginTicket& ticket, const LoginRequest& request, const Reached& reached,
            int result) {
  bool committed = false;
  ticket.unless_cancelled([&] {
    if (!reached.connection->is_open()) return;
    committed = true;
    forget_that_store_is_whole();
    start_heartbeat(reached.connection);
    // From here on, whatever asks for a re-login means the new connection, and must be admitted.
    thread_vars_release(reloginthread(), request.relogin);
    if (result != 0) return;
    g_logout_status = 0;
    g_qcs_mode = reached.route.tunnel;
    if (reached.route.tunnel) {
      init_qcs_pthread();
    } else if (qcs_tasks_running()) {
      exit_qcs_thread();
    }
  });
  return committed;
}

int take_acceptance(LoginTurn& turn, const LoginRequest& request, const Reached& reached,
                    const ParseResponseParam& reply) {
  const std::optional<ServerInfo> server = read_server_info(reached, reply.data);
  // The store of the previous user must not be wiped for a login that no longer counts.
  if (turn.ticket().cancelled()) return kNotConnected;
  store_login(turn.ticket(), request, reached.route, server);
  if (!server) return kNoServerInfo;
  if (request.out != nullptr) *request.out = *server;
  QLOG_NOTICE("login success, server info:%s==%s\n", server->version, server->sn);

  const int result = prepare_call_records(turn.ticket(), *server, *reached.connection);
  QLOG_NOTICE("Login susscess. status:%d==logsucc:%d\n", result, 0);
  if (!commit(turn.ticket(), request, reached, result)) return kNotConnected;
  if (result != 0) return result;

  // The host hears of the login before the notifications that follow it, unless its callback makes
  // a request, whose reply is behind them.
  reached.connection->resume_reading_on_demand();
  turn.release();
  if (turn.ticket().cancelled()) return kNotConnected;
  raise_event(EVENT_LOGIN_SUCCESS, *server);
  return 0;
}

int run_login(LoginTurn& turn, const LoginRequest& request, bool& began) {
  const std::optional<LoginData> data = prepare(turn.ticket(), request);
  if (!data) return kNoPassword;
  const Reached reached = reach_pbx(turn.ticket(), request.networkstate);
  began = reached.began;
  if (reached.result != 0) return reached.result;
  if (const int error = exchange_keys(reached.connection); error != 0) return error;
  if (turn.ticket().cancelled()) return kNotConnected;

  LoginStep step(reached.connection);
  ParseResponseParam reply;
  if (const int error = send_login(step, *data, reply); error != 0) return error;
  if (reply.rspid != "200") return take_refusal(turn.ticket(), request, reply);
  return take_acceptance(turn, request, reached, reply);
}

}  // namespace

int pbxapp_login(LoginTurn& turn, const LoginRequest& request) {
  if (!turn) return kNotConnected;
  bool began = false;
  const int result = run_login(turn, request, began);
  if (result == 0) return 0;
  // A logout shows as the failure of whichever step it broke off.
  if (turn.ticket().cancelled()) return kNotConnected;
  // The session before ended with its connection, and this login did not take its place.
  if (began && request.replaces_session) end_session(turn.ticket(), SessionEnd::kNobodySignedIn);
  return result;
}

int login_with_cache(LoginTurn& turn, LoginRequest& request) {
  const std::string cachetype(text_of(request.info.cachetype));
  QLOG_DEBUG("login by cache : %s.\n", cachetype.empty() ? "usercache" : cachetype.c_str());
  if (!turn) return kNotConnected;
  take_stored_password(request.info);
  // Until a login by QR code has succeeded, the stored password is the code's id.
  request.type = text_of(session().copy().loginmode) == "qrcode" ? "qrcode" : "md5";
  request.method = cachetype == "sdkcache" ? "cache" : "manual";
  return pbxapp_login(turn, request);
}

void take_stored_password(LoginInfo& info) {
  reload_session();
  session().with([&](const AppSession& s) { set_text(info.password, text_of(s.password)); });
}

}  // namespace quorin
