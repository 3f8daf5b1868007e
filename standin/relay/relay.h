// A stand-in for the cloud relay, on loopback: the HTTPS directory, the UDT port, the tunnel port,
// and the control port with its downloads. It shares no protocol code with the library.
//
//   Relay relay;
//   relay.add_pbx("PBX1", {.udt_port = pbx_port, .sip_port = pbx_sip_port});
//   relay.script([](RelayScript& script) { script.authentication.piece_size = 7; });
//   ...
//   eventually([&] { return relay.seen().heartbeats == 1; });
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::standin {

// In the options, 0 is any free port.
struct RelayPorts {
  int udt = 0;
  int tunnel = 0;
  int control = 0;
  int web = 0;  // serves the downloads
};

struct RelayOptions {
  // The directory's two ports are compiled into the library, so only one relay on a machine can
  // have them: a test that leaves this on needs `LOCK relay_ports`.
  bool directory = true;
  std::string address = "127.0.0.1";  // or "::1"; of the tunnel, control and web ports
  RelayPorts ports;
};

// Where a PBX listens on 127.0.0.1; 0 for nowhere.
struct PbxPorts {
  int udt_port = 0;
  int sip_port = 0;
};

// How one kind of request is answered.
struct RelayAnswer {
  enum Manner { kAnswer, kStaySilent, kHangUp };
  Manner manner = kAnswer;
  std::optional<std::string> text;  // in place of the relay's own, before any encryption
  size_t piece_size = 0;            // not 0: written in pieces of this size, with pauses
};

// What a test may change at any time. As it stands, the relay is healthy.
struct RelayScript {
  RelayAnswer directory;
  RelayAnswer
      authentication;  // a text of the form "succ:KEY:ADDRESS" opens the tunnel with that key
  RelayAnswer control;

  int expire = 0;               // not 0: the directory reports it, and the tunnel port refuses
  std::string active_identity;  // the PBX of a hot-standby pair that the directory names
  std::string lan_address;
  int lan_port = 0;
  bool trusted_certificate = true;

  // Added to the relay's clock. The tunnel and control ports refuse a time over five minutes off.
  std::chrono::seconds clock_offset{0};

  std::string source_address = "203.0.113.7";  // what a client is told that it is seen as
  std::string media_host = "127.0.0.1";
  std::string sip_behind_authentication;  // goes out in the same write as the acceptance
};

struct DirectoryRequest {
  bool test_endpoint = false;
  bool signed_well = false;
  std::string head;  // the request line and the headers
  std::string body;
  std::string identity;
  std::string device;
};

struct Authentication {
  std::string identity;
  std::string device;
  std::string tunnel_key;
  std::string sip_key;  // empty when it was refused
};

struct TunnelledSip {
  std::string identity;
  std::string message;
};

struct ControlRequest {
  std::string text;  // decrypted, with its line end
  std::string kind;  // "rtpinit2" or "httpdownload"
  std::string identity;
  std::string device;
  std::string call_id;
  std::string file;
  int size = 0;
};

// All that the relay has received, oldest first. A list that reaches 10,000 entries loses its older
// half.
struct RelayRecord {
  std::vector<DirectoryRequest> directory;
  std::vector<Authentication> authentications;
  std::vector<TunnelledSip> sip;
  std::vector<ControlRequest> control;
  int tunnel_connections = 0;
  int heartbeats = 0;
  std::vector<std::string> violations;  // what a client sent that the protocol does not allow
};

// The media ports of the first call; each further Call-ID gets the next pair, 4 higher. They are
// only numbers: no media is carried.
inline constexpr int kFirstAppMediaPort = 40000;
inline constexpr int kFirstPbxMediaPort = 40002;

// Any thread may call any member.
class Relay {
 public:
  // Listens at once. Throws std::runtime_error when a port is taken.
  explicit Relay(const RelayOptions& options = {});
  ~Relay();

  // stop() closes every port and connection and forgets the clients' keys. start() comes back on
  // the same ports, with the same PBXs, script and record.
  void stop();
  void start();

  RelayPorts ports() const;

  // The directory answers 1001 for any other identity, and the tunnel port refuses it.
  void add_pbx(const std::string& identity, PbxPorts ports = {});

  // The UDP port from which that PBX gets its clients' SIP. What it sends there goes into the open
  // tunnel for it that was last heard from.
  int sip_port(const std::string& identity) const;

  // Control replies are encrypted with the key that a device gave when it authenticated. This
  // stands in for that, for a test without a tunnel.
  void learn_key(const std::string& device, const std::string& tunnel_key);

  void script(const std::function<void(RelayScript&)>& change);
  RelayRecord seen() const;

  // The identities of the tunnels that are authenticated and still open.
  std::vector<std::string> tunnels() const;

  // These use the open tunnel that was last heard from; without one they give false, or no bytes.
  bool send_sip(std::string_view message);
  bool send_raw(std::string_view bytes);
  std::string sip_frame(std::string_view message) const;  // what send_sip() would write

  // Hangs up on every connection to the tunnel port.
  void cut_tunnels();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace quorin::standin
