#include "pbxclient/login/route.h"

#include "pbxclient/control/connection_tasks.h"
#include "pbxclient/login/relogin.h"
#include "relay/relay.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr int kDomainPort = 8111;
constexpr int kDefaultRelayPort = 11005;

// A name with a dot is an address of its own, where no directory and no tunnel are involved.
bool is_domain(const RelayBlock& relay) {
  return contains(text_of(relay.pbxidentify), ".");
}

RelayBlock relay_block() {
  return session().with([](const AppSession& s) { return s.relay; });
}

IpaddrInfo addresses() {
  return session().with([](const AppSession& s) { return s.ipaddrinfo; });
}

void set_remote_address(std::string_view host, int port) {
  session().with([&](AppSession& s) {
    set_text(s.ipaddrinfo.publicip, host);
    s.ipaddrinfo.publicport = port;
  });
}

void set_loginflag(const LoginTicket& ticket, LoginFlag flag) {
  ticket.unless_cancelled([&] { session().with([&](AppSession& s) { s.loginflag = flag; }); });
}

int ask_directory(const LoginTicket& ticket, std::string_view identity) {
  if (!has_directory()) return kNotConnected;
  const std::shared_ptr<StopSignal> stop = ticket.stop_signal();
  int expire = 0;
  int status = get_qcs_login_data(identity, expire, stop.get());
  if (status < 0 && !ticket.cancelled()) status = get_qcs_login_data(identity, expire, stop.get());
  if (status == 1) return kRelayRefused;
  if (ticket.cancelled()) return kNotConnected;

  const RelayBlock relay = relay_block();
  const std::string_view address = text_of(relay.qcsip);
  if (!address.empty()) {
    set_remote_address(address, relay.udtport > 0 ? relay.udtport : kDefaultRelayPort);
  }
  if (expire == 1) return kRelayExpired;
  if (expire == 2) return kRelayRefused;
  return address.empty() ? kNotConnected : 0;
}

// Makes the relay the session's remote address. Returns 0, or the result of the login.
int qcs_login_info(const LoginTicket& ticket) {
  const RelayBlock relay = relay_block();
  QLOG_DEBUG("QCS_DEBUG qcs info pbxidentify:%s, qcsip:%s\n", relay.pbxidentify, relay.qcsip);
  const std::string_view identity = text_of(relay.pbxidentify);
  if (is_domain(relay)) {
    set_remote_address(identity, kDomainPort);
  } else if (!text_of(relay.qcsip).empty()) {
    set_remote_address(text_of(relay.qcsip), relay.udtport);
  } else {
    return identity.empty() ? kNotConnected : ask_directory(ticket, identity);
  }
  return 0;
}

Reached connect_to(const LoginTicket& ticket, const std::string& host, int port) {
  std::shared_ptr<Connection> connection;
  // Current from here on, so that a logout finds it while it still resolves or connects.
  const auto begin = [&] { connection = begin_connection(); };
  if (!is_server_address(host, port) || !ticket.unless_cancelled(begin)) return {};
  const auto resolved = pbxapp_init_server_socket(connection, host, port, start_relogin);
  if (!resolved) return {.began = true};
  return {0, connection, {host, *resolved}, true};
}

Reached try_lan(const LoginTicket& ticket) {
  const IpaddrInfo pbx = addresses();
  return connect_to(ticket, pbx.localip, pbx.localport);
}

Reached try_relay_lan(const LoginTicket& ticket) {
  const RelayBlock relay = relay_block();
  QLOG_DEBUG("QCS_DEBUG qcslocalip:%s, qcslocalport:%d\n", relay.qcslocalip, relay.qcslocalport);
  if (text_of(relay.qcslocalip).empty() || relay.qcslocalport <= 0) return {};
  set_loginflag(ticket, LOGINFLAG_QCS_LOCAL);
  Reached reached = connect_to(ticket, relay.qcslocalip, relay.qcslocalport);
  if (reached.result != 0) {
    set_loginflag(ticket, LOGINFLAG_QCS);
  } else if (g_qcs_mode) {
    ticket.unless_cancelled(exit_qcs_thread);
  }
  return reached;
}

Reached try_remote(const LoginTicket& ticket, bool relay_mode) {
  const IpaddrInfo pbx = addresses();
  Reached reached = connect_to(ticket, pbx.publicip, pbx.publicport);
  reached.route.via_remote = true;
  reached.route.tunnel = relay_mode && !is_domain(relay_block());
  return reached;
}

}  // namespace

Reached reach_pbx(const LoginTicket& ticket, int networkstate) {
  const bool relay_mode =
      session().with([](const AppSession& s) { return s.loginflag == LOGINFLAG_QCS; });
  const bool both = networkstate == NETWORK_BOTH;

  Reached reached;
  bool began = false;
  const auto take = [&](Reached next) {
    began = began || next.began;
    reached = std::move(next);
    reached.began = began;
  };
  if (networkstate == NETWORK_LAN || (both && !relay_mode)) take(try_lan(ticket));
  if (reached.result != 0 && (networkstate == NETWORK_REMOTE || both)) {
    if (const int result = relay_mode ? qcs_login_info(ticket) : 0; result != 0) {
      return {.result = result, .began = began};
    }
    if (relay_mode && both) take(try_relay_lan(ticket));
    if (reached.result != 0) take(try_remote(ticket, relay_mode));
  }

  if (reached.result != 0) {
    const IpaddrInfo pbx = addresses();
    QLOG_NOTICE(
        "Server Connect failed, stop login, local: %s:%d, remote:%s:%d, and "
        "networksimultaneous:%d\n",
        pbx.localip, pbx.localport, pbx.publicip, pbx.publicport, networkstate);
  }
  return reached;
}

}  // namespace quorin
