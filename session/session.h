// The one record of who is signed in, where, and how.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include <quorin/login.h>
#include <quorin/records.h>

#include "runtime/guarded.h"

namespace quorin {

// How the PBX is reached. The numbers are saved in the session file.
enum LoginFlag : int { LOGINFLAG_CUSTOM = 0, LOGINFLAG_QCS = 1, LOGINFLAG_QCS_LOCAL = 2 };

struct IpaddrInfo {
  char localip[128];
  int localport;
  char publicip[128];
  int publicport;
};

// What is known of the relay. Login and logout clear it as one.
struct RelayBlock {
  char qcsip[64];
  int udtport;
  int sipport;  // the relay's tunnel port, not that of the host's SIP stack
  int ctlport;
  char pbxidentify[64];
  char qcslocalip[64];
  int qcslocalport;
  char tunneltarget[128];  // qcsip as it was when the tunnel started or the network last changed
  int af;                  // see socket_family()
};

struct AppSession {
  char username[64];
  char password[64];  // its MD5 in hexadecimal, or a QR-code id
  char sessionid[33];
  int cseq;  // as the older session file has it; each connection numbers its own requests
  LoginFlag loginflag;
  char aeskey[17];

  char apptoken[256];
  char appversion[8];
  char useragent[64];
  char devicemark[64];  // the key of the session files, so never logged

  ServerInfo srvinfo;
  IpaddrInfo ipaddrinfo;

  char pushmode[32];
  char tokenid[256];
  char push2mode[32];
  char token2id[256];

  int localtimezone;  // whole hours, -11 to 12
  RelayBlock relay;
  int qcsbeta;
  char loginmode[64];  // the type of a login that has not succeeded yet
  char servertimezone[16];
  char extension[64];
};

// The only way to the record: session().copy() to read, session().with(...) to change it or to read
// one field. Its lock comes last: nothing else is locked while it is held.
Guarded<AppSession>& session();

// The NetworkState that the host reported last.
inline std::atomic<int> gnetworksimultaneous = NETWORK_BOTH;

// Whether the PBX is reached through the relay, and the relay's address is known.
bool has_relay(const AppSession& s) noexcept;

// A NULL address leaves the stored one as it is.
void save_ipaddr(IpaddrInfo& info, const char* localip, int localport, const char* publicip,
                 int publicport) noexcept;

// Seconds since 1970 for a "YYYY-MM-DD HH:MM:SS" that was read off the PBX's clock.
int64_t pbx_time_to_seconds(const AppSession& s, const char* text) noexcept;

}  // namespace quorin
