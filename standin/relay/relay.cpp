#include "standin/relay/relay.h"

#include "standin/keys.h"
#include "standin/relay/control.h"
#include "standin/relay/directory.h"
#include "standin/relay/forwarder.h"
#include "standin/relay/tunnels.h"

namespace quorin::standin {

struct Relay::Parts {
  Ledger ledger;
  Tunnels tunnels{ledger};
  Control control{ledger};

  std::mutex mutex;  // guards the ports below, and is taken before any other lock
  std::optional<Forwarder> udt_port;
  std::optional<Listener> tunnel_port;
  std::optional<Listener> control_port;
  std::optional<Listener> web_port;
  std::optional<Listener> directory;
  std::optional<Listener> test_directory;
};

Relay::Relay(const RelayOptions& options) : parts_(std::make_unique<Parts>()) {
  parts_->ledger.with([&](Ledger::Data& data) { data.options = options; });
  start();
}

Relay::~Relay() {
  stop();
}

void Relay::start() {
  Parts& parts = *parts_;
  const std::lock_guard lock(parts.mutex);
  if (parts.tunnel_port) return;
  parts.ledger.with([](Ledger::Data& data) { data.stopping = false; });

  RelayOptions options = parts.ledger.options();
  const auto open = [&](std::optional<Listener>& listener, int& port, Listener::Handler handler) {
    port = listener.emplace(options.address, port, std::move(handler)).port();
  };
  RelayPorts& ports = options.ports;
  const auto find_pbx = [&parts](const std::string& identity) {
    return parts.ledger.pbx(identity).value_or(PbxPorts{}).udt_port;
  };
  ports.udt = parts.udt_port.emplace(find_pbx, ports.udt).port();
  open(parts.web_port, ports.web, [&parts](Connection& c) { parts.control.serve_download(c); });
  open(parts.control_port, ports.control,
       [&parts](Connection& c) { parts.control.serve_request(c); });
  open(parts.tunnel_port, ports.tunnel, [&parts](Connection& c) { parts.tunnels.serve(c); });
  parts.ledger.with([&](Ledger::Data& data) { data.options = options; });

  // Last, so that it names only ports that are open.
  if (!options.directory) return;
  parts.directory.emplace("127.0.0.1", kDirectoryPort,
                          [&parts](Connection& c) { serve_directory(parts.ledger, c, false); });
  parts.test_directory.emplace("127.0.0.1", kTestDirectoryPort,
                               [&parts](Connection& c) { serve_directory(parts.ledger, c, true); });
}

void Relay::stop() {
  Parts& parts = *parts_;
  const std::lock_guard lock(parts.mutex);
  parts.ledger.with([](Ledger::Data& data) { data.stopping = true; });
  parts.directory.reset();
  parts.test_directory.reset();
  parts.tunnel_port.reset();
  parts.control_port.reset();
  parts.web_port.reset();
  parts.udt_port.reset();
  parts.ledger.with([](Ledger::Data& data) { data.tunnel_keys.clear(); });
}

RelayPorts Relay::ports() const {
  return parts_->ledger.options().ports;
}

void Relay::add_pbx(const std::string& identity, PbxPorts ports) {
  parts_->ledger.with([&](Ledger::Data& data) { data.pbxs[identity] = ports; });
}

int Relay::sip_port(const std::string& identity) const {
  return parts_->tunnels.sip_port(identity);
}

void Relay::learn_key(const std::string& device, const std::string& tunnel_key) {
  parts_->ledger.with([&](Ledger::Data& data) { data.tunnel_keys[device] = tunnel_key; });
}

void Relay::script(const std::function<void(RelayScript&)>& change) {
  parts_->ledger.with([&](Ledger::Data& data) { change(data.script); });
}

RelayRecord Relay::seen() const {
  return parts_->ledger.with([](const Ledger::Data& data) { return data.record; });
}

std::vector<std::string> Relay::tunnels() const {
  return parts_->tunnels.identities();
}

bool Relay::send_sip(std::string_view message) {
  return parts_->tunnels.send_sip(message);
}

bool Relay::send_raw(std::string_view bytes) {
  return parts_->tunnels.send_raw(bytes);
}

std::string Relay::sip_frame(std::string_view message) const {
  return parts_->tunnels.sip_frame(message);
}

void Relay::cut_tunnels() {
  const std::lock_guard lock(parts_->mutex);
  if (parts_->tunnel_port) parts_->tunnel_port->hang_up_all();
}

}  // namespace quorin::standin
