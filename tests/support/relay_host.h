// A host whose PBX lies behind the stand-in relay. It takes fixed ports, so a test with one needs
// `LOCK relay_ports`.
#pragma once

#include "standin/relay/relay.h"
#include "tests/support/host.h"
#include "tests/support/udp_peer.h"

namespace quorin::test {

// The name that a user types. After the login the library calls the PBX by its serial number.
inline constexpr const char* kPbxIdentity = "harbour-office";
inline constexpr int kLocalSipPort = 3333;

class RelayHost : public Host {
 public:
  RelayHost();
  ~RelayHost();

  // A login by user input in relay mode. Returns its result, and fills server_info.
  int sign_in_by_relay(std::string_view identity = kPbxIdentity, int network = NETWORK_REMOTE);

  // Sends requests from `phone`, as a SIP stack retransmits, until one has reached `pbx_side` and
  // its answer has come back. False when that never happens.
  bool sip_flows() { return sip_flows(pbx_sip); }
  bool sip_flows(const UdpPeer& pbx_side);

  standin::Relay relay;
  UdpPeer phone;
  UdpPeer pbx_sip;

 private:
  int probes_ = 0;
};

}  // namespace quorin::test
