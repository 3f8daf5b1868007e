// The one login procedure, in which all of the host's variants and the re-login end.
#pragma once

#include <atomic>
#include <string_view>

#include <quorin/login.h>

#include "pbxclient/login/gate.h"
#include "session/guards.h"

namespace quorin {

// Results of a login, beside 0, the engine's, and the PBX's statuses as they come.
inline constexpr int kNotConnected = 1;  // also: cancelled by a logout
inline constexpr int kPublicKeyFailed = -5;
inline constexpr int kKeyExchangeFailed = -6;
inline constexpr int kNoServerInfo = -9;
inline constexpr int kNoPassword = -101;
inline constexpr int kLoginLocked = 407;
inline constexpr int kLoginExpired = 408;
inline constexpr int kDefaultPassword = 409;
inline constexpr int kRelayExpired = 412;
inline constexpr int kRelayRefused = 413;
inline constexpr int kLoginModeChanged = 504;

// Whether the latest login that succeeded runs its SIP through the relay's tunnel.
inline std::atomic<bool> g_qcs_mode = false;

struct LoginRequest {
  LoginInfo info;
  int networkstate;
  std::string_view type{};    // "plaintext", "md5", "qrcode" or "qr2code"
  std::string_view method{};  // "manual" or "cache"
  std::string_view mode;      // "qcs" or "custom"
  ServerInfo* out = nullptr;
  int* pwderrtimes = nullptr;
  Instance relogin = 0;  // of the re-login task that asks; a success frees its guard
  // Once it has ended the connection, a failure leaves nobody signed in. Not so for the re-login,
  // during which the user still counts as signed in, nor for a switch of accounts, which signs the
  // one before in again.
  bool replaces_session = false;
};

// Blocks. After a success the turn is released, because the host's callback runs next; after a
// failure the caller still has it.
int pbxapp_login(LoginTurn& turn, const LoginRequest& request);

// The same with the password of the session file. Fills in the password, the type and the method.
int login_with_cache(LoginTurn& turn, LoginRequest& request);

// Reads the session file, and copies its password into `info`. The caller has the turn.
void take_stored_password(LoginInfo& info);

}  // namespace quorin
