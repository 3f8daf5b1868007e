// The tunnel port: authenticates clients, and passes their SIP to each PBX's UDP port and back.
#pragma once

#include <list>

#include "standin/relay/ledger.h"

namespace quorin::standin {

// Lock order: a tunnel's write_mutex, then mutex_. The ledger's lock is taken with neither.
class Tunnels {
 public:
  explicit Tunnels(Ledger& ledger);
  ~Tunnels();

  void serve(Connection& connection);

  // The port of the UDP socket that faces that PBX, made at first use. It outlives the tunnels, so
  // that the PBX can still reach a client that has reconnected.
  int sip_port(const std::string& identity);

  std::vector<std::string> identities();
  bool send_sip(std::string_view message);
  bool send_raw(std::string_view bytes);
  std::string sip_frame(std::string_view message);

 private:
  struct Tunnel;
  struct SipLeg;

  std::shared_ptr<Tunnel> authenticate(Connection& connection, std::string_view request);
  void carry(const std::shared_ptr<Tunnel>& tunnel, Connection& connection, std::string& buffer);
  void pass_to_pbx(const Tunnel& tunnel, std::string_view payload);
  void pass_from_pbx(const std::string& identity, SipLeg& leg);
  SipLeg& leg_to(const std::string& identity);
  void heard_from(const std::shared_ptr<Tunnel>& tunnel);
  std::shared_ptr<Tunnel> last_heard(const std::optional<std::string>& identity = std::nullopt);

  Ledger& ledger_;
  StopBell bell_;
  std::mutex mutex_;
  std::list<std::shared_ptr<Tunnel>> open_;              // guarded by mutex_; last heard first
  std::map<std::string, std::unique_ptr<SipLeg>> legs_;  // guarded by mutex_; by identity
};

}  // namespace quorin::standin
