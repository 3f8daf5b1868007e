/*
 * Signs a host in through the relay and checks that SIP datagrams pass through it both ways. The
 * constructor registers the same PBX ports under both of its names, and the destructor logs out
 * before the members, the relay among them, are destroyed.
 */
#include "tests/support/relay_host.h"

#include "runtime/text.h"
#include "tests/support/process.h"

namespace quorin::test {
namespace {

// Skips what is left over from earlier exchanges.
std::optional<UdpPeer::Datagram> await(const UdpPeer& peer, std::string_view text) {
  while (auto datagram = peer.receive(std::chrono::milliseconds(50))) {
    if (datagram->text == text) return datagram;
  }
  return std::nullopt;
}

}  // namespace

RelayHost::RelayHost() {
  for (const char* identity : {kPbxIdentity, standin::kSerialNumber}) {
    relay.add_pbx(identity, {.udt_port = pbx.port(), .sip_port = pbx_sip.port()});
  }
}

RelayHost::~RelayHost() {
  // While the relay can still pass it on.
  if (pbxapp_is_login()) pbxapp_logout();
}

int RelayHost::sign_in_by_relay(std::string_view identity, int network) {
  LoginInfo info{};
  set_text(info.username, standin::kUser);
  set_text(info.password, standin::kPassword);
  set_text(info.pbxidentify, identity);
  return pbxapp_login_by_user_input(&info, network, nullptr, &server_info, "qcs");
}

bool RelayHost::sip_flows(const UdpPeer& pbx_side) {
  // The number sets this call's texts apart from those of earlier calls, so await() can drop late
  // ones.
  const std::string headers = "Call-ID: probe-" + std::to_string(++probes_) + "\r\n\r\n";
  const std::string request = "OPTIONS sip:pbx.invalid SIP/2.0\r\n" + headers;
  const std::string response = "SIP/2.0 200 OK\r\n" + headers;
  return eventually([&] {
    phone.send(kLocalSipPort, request);
    const auto arrived = await(pbx_side, request);
    if (!arrived) return false;
    // The answer goes back to the port that the request came from, not to the phone's own.
    pbx_side.send(arrived->from_port, response);
    return await(phone, response).has_value();
  });
}

}  // namespace quorin::test
