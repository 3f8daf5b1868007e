// What a login tells the PBX, and what it makes of the answer. Nothing here has a side effect.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pbxclient/login/login.h"
#include "session/session.h"

namespace quorin {

inline constexpr size_t kLoginDataCapacity = 2048;
inline constexpr std::string_view kBetaSuffix = ";beta";

// Takes the route, the addresses and the credentials of the request into the session record.
void apply_login_request(AppSession& s, const LoginRequest& request);

// What a logout leaves of the relay: the PBX's name there, and relay mode, so that a cached login
// reaches the same PBX the same way, asking the directory afresh. The relay's addresses and ports
// go, with the remote address that the login had made the relay's.
void forget_relay_address(AppSession& s);

// The same for one user on one device, every time.
std::string gen_sessionid(std::string_view username, std::string_view devicemark);

// The members that a login and a logout have in common.
LoginData login_data(const AppSession& s);

std::string_view sent_login_type(std::string_view type);

struct Refusal {
  int result;
  std::string reason;
  std::optional<int> pwderrtimes;
};

// For a reply whose status is not "200".
Refusal read_refusal(std::string_view rspid, std::string_view reply);

// A text that can't be decrypted stays as it is.
std::string sip_aes_decrypt(std::string_view text);

// The way by which the PBX was reached.
struct LoginRoute {
  std::string host;
  std::string resolved;
  bool via_remote = false;
  bool tunnel = false;
};

// Decrypts the SIP password, and points the host's SIP stack the way that the login went.
void adapt_server_info(ServerInfo& server, const LoginRoute& route);

}  // namespace quorin
