#include "standin/relay/tunnels.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "runtime/platform.h"
#include "runtime/text.h"
#include "standin/relay/ciphers.h"

namespace quorin::standin {
namespace {

enum FrameType : uint32_t { kSip = 0, kConnect = 1, kHeartbeat = 3, kDisconnect = 4 };

constexpr size_t kHeaderSize = 16;
constexpr size_t kLargestPayload = 4096;
constexpr size_t kKeySize = 16;

struct Frame {
  uint32_t type;
  std::string payload;
};

std::string frame_bytes(FrameType type, std::string_view payload) {
  const uint32_t header[] = {htonl(type), htonl(payload.size()), 0, 0};
  return std::string(view(header, sizeof header)).append(payload);
}

// Nothing at the end of the stream, or once it is out of step.
std::optional<Frame> read_frame(Stream& client, std::string& buffer, Ledger& ledger) {
  if (!client.read_at_least(buffer, kHeaderSize)) return std::nullopt;
  uint32_t header[4];
  std::memcpy(header, buffer.data(), sizeof header);
  const size_t size = ntohl(header[1]);
  if (size > kLargestPayload || header[2] != 0 || header[3] != 0) {
    ledger.note_violation("a frame header of " + to_hex(view(header, sizeof header)));
    return std::nullopt;
  }
  if (!client.read_at_least(buffer, kHeaderSize + size)) return std::nullopt;
  Frame frame{ntohl(header[0]), buffer.substr(kHeaderSize, size)};
  buffer.erase(0, kHeaderSize + size);
  return frame;
}

struct ConnectRequest {
  Authentication client;
  int64_t time;
};

// IDENTITY:DEVICE:KEY:TIME, read from both ends, since a device mark may hold colons.
std::optional<ConnectRequest> understand(const std::string& text) {
  const size_t first = text.find(':');
  const size_t last = text.rfind(':');
  if (first == std::string::npos || last < first + kKeySize + 2) return std::nullopt;
  const size_t key_start = last - kKeySize;
  if (text[key_start - 1] != ':') return std::nullopt;
  return ConnectRequest{{.identity = text.substr(0, first),
                         .device = text.substr(first + 1, key_start - first - 2),
                         .tunnel_key = text.substr(key_start, kKeySize)},
                        to_int64(text.substr(last + 1))};
}

std::string verdict(const ConnectRequest& request, bool known_pbx, const RelayScript& script) {
  if (script.authentication.text) return *script.authentication.text;
  if (!known_pbx) return "unknown PBX";
  if (script.expire != 0) return "expire";
  if (!clock_agrees(request.time, script)) return "notstdtime";
  return "succ:" + random_key().value_or("") + ":" + script.source_address;
}

}  // namespace

struct Tunnels::Tunnel {
  const std::string identity;
  const std::string sip_key;
  std::mutex write_mutex;
  Connection* connection = nullptr;  // guarded by write_mutex; null once it has ended

  std::string sip_frame(std::string_view message) const {
    return frame_bytes(kSip, identity + "\r\n" + seal(message, sip_key));
  }

  bool write(std::string_view bytes) {
    const std::lock_guard lock(write_mutex);
    return connection != nullptr && connection->write(bytes);
  }
};

struct Tunnels::SipLeg {
  Descriptor socket = bound_socket("127.0.0.1", 0, SOCK_DGRAM);
  std::thread reader;
};

Tunnels::Tunnels(Ledger& ledger) : ledger_(ledger) {}

Tunnels::~Tunnels() {
  bell_.ring();
  for (const auto& [identity, leg] : legs_) leg->reader.join();
}

void Tunnels::serve(Connection& connection) {
  ledger_.with([](Ledger::Data& data) { ++data.record.tunnel_connections; });
  std::string buffer;
  const auto first = read_frame(connection, buffer, ledger_);
  if (!first) return;
  if (first->type != kConnect) {
    ledger_.note_violation(format("a frame of type %u before the connect request", first->type));
    return;
  }
  const std::shared_ptr<Tunnel> tunnel = authenticate(connection, first->payload);
  if (!tunnel) return;

  carry(tunnel, connection, buffer);

  connection.hang_up();  // frees a writer that the client keeps waiting
  const std::scoped_lock locks(tunnel->write_mutex, mutex_);
  tunnel->connection = nullptr;
  open_.remove(tunnel);
}

std::shared_ptr<Tunnels::Tunnel> Tunnels::authenticate(Connection& connection,
                                                       std::string_view request_bytes) {
  auto request = understand(open_with_relay_key(request_bytes).value_or(""));
  if (!request) {
    ledger_.note_violation("an unreadable connect request");
    return nullptr;
  }
  Authentication& client = request->client;
  const RelayScript script = ledger_.script();
  const std::string text = verdict(*request, ledger_.pbx(client.identity).has_value(), script);
  const bool accepted = script.authentication.manner == RelayAnswer::kAnswer &&
                        text.starts_with("succ:") && text.size() >= 5 + kKeySize;
  if (accepted) client.sip_key = text.substr(5, kKeySize);
  ledger_.with([&](Ledger::Data& data) { data.tunnel_keys[client.device] = client.tunnel_key; });
  ledger_.note(&RelayRecord::authentications, client);
  if (!will_answer(script.authentication, connection)) return nullptr;

  std::string reply = frame_bytes(kConnect, seal(text, client.tunnel_key));
  if (!accepted) {
    // Hanging up is left to the client, which must not take a close for the end of the reply.
    connection.write_in_pieces(reply, script.authentication.piece_size);
    connection.skip_to_end();
    return nullptr;
  }

  // The tunnel is listed before the client can know of it, yet nothing overtakes the reply.
  std::shared_ptr<Tunnel> tunnel(new Tunnel{client.identity, client.sip_key});
  const std::lock_guard lock(tunnel->write_mutex);
  tunnel->connection = &connection;
  heard_from(tunnel);
  if (!script.sip_behind_authentication.empty()) {
    reply += tunnel->sip_frame(script.sip_behind_authentication);
  }
  connection.write_in_pieces(reply, script.authentication.piece_size);
  return tunnel;
}

void Tunnels::carry(const std::shared_ptr<Tunnel>& tunnel, Connection& connection,
                    std::string& buffer) {
  while (const auto frame = read_frame(connection, buffer, ledger_)) {
    heard_from(tunnel);
    if (frame->type == kSip) {
      pass_to_pbx(*tunnel, frame->payload);
    } else if (frame->type == kHeartbeat && frame->payload.empty()) {
      ledger_.with([](Ledger::Data& data) { ++data.record.heartbeats; });
      tunnel->write(frame_bytes(kHeartbeat, ""));
    } else if (frame->type == kDisconnect) {
      return;
    } else {
      ledger_.note_violation(format("an unexpected frame of type %u", frame->type));
    }
  }
}

void Tunnels::pass_to_pbx(const Tunnel& tunnel, std::string_view payload) {
  const std::string prefix = tunnel.identity + "\r\n";
  if (!payload.starts_with(prefix)) {
    ledger_.note_violation("SIP for another PBX in the tunnel to " + tunnel.identity);
    return;
  }
  const auto message = unseal(payload.substr(prefix.size()), tunnel.sip_key);
  if (!message) {
    ledger_.note_violation("SIP that is not under its tunnel's key");
    return;
  }
  ledger_.note(&RelayRecord::sip, {tunnel.identity, *message});

  const int port = ledger_.pbx(tunnel.identity).value_or(PbxPorts{}).sip_port;
  if (port == 0) return;
  const sockaddr_in pbx{
      .sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
  sendto(leg_to(tunnel.identity).socket.get(), message->data(), message->size(), 0,
         reinterpret_cast<const sockaddr*>(&pbx), sizeof pbx);
}

void Tunnels::pass_from_pbx(const std::string& identity, SipLeg& leg) {
  std::string datagram(65536, '\0');
  while (bell_.wait_readable(leg.socket.get())) {
    const ssize_t size = recv(leg.socket.get(), datagram.data(), datagram.size(), MSG_DONTWAIT);
    const auto tunnel = last_heard(identity);
    if (size > 0 && tunnel) tunnel->write(tunnel->sip_frame(view(datagram.data(), size)));
  }
}

Tunnels::SipLeg& Tunnels::leg_to(const std::string& identity) {
  const std::lock_guard lock(mutex_);
  if (const auto found = legs_.find(identity); found != legs_.end()) return *found->second;
  SipLeg& leg = *legs_.emplace(identity, std::make_unique<SipLeg>()).first->second;
  leg.reader = std::thread([this, identity, &leg] { pass_from_pbx(identity, leg); });
  return leg;
}

void Tunnels::heard_from(const std::shared_ptr<Tunnel>& tunnel) {
  const std::lock_guard lock(mutex_);
  open_.remove(tunnel);
  open_.push_front(tunnel);
}

std::shared_ptr<Tunnels::Tunnel> Tunnels::last_heard(const std::optional<std::string>& identity) {
  const std::lock_guard lock(mutex_);
  for (const auto& tunnel : open_) {
    if (!identity || tunnel->identity == identity) return tunnel;
  }
  return nullptr;
}

int Tunnels::sip_port(const std::string& identity) {
  return local_port(leg_to(identity).socket.get());
}

std::vector<std::string> Tunnels::identities() {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> identities;
  identities.reserve(open_.size());
  for (const auto& tunnel : open_) identities.push_back(tunnel->identity);
  return identities;
}

bool Tunnels::send_sip(std::string_view message) {
  const auto tunnel = last_heard();
  return tunnel && tunnel->write(tunnel->sip_frame(message));
}

bool Tunnels::send_raw(std::string_view bytes) {
  const auto tunnel = last_heard();
  return tunnel && tunnel->write(bytes);
}

std::string Tunnels::sip_frame(std::string_view message) {
  const auto tunnel = last_heard();
  return tunnel ? tunnel->sip_frame(message) : "";
}

}  // namespace quorin::standin
