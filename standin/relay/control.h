// The control port, which hands out media ports and download addresses, and the downloads.
#pragma once

#include "standin/relay/ledger.h"

namespace quorin::standin {

class Control {
 public:
  explicit Control(Ledger& ledger) : ledger_(ledger) {}

  void serve_request(Connection& connection);
  void serve_download(Connection& connection);

 private:
  using Reply = std::function<void(const std::string& text)>;

  std::optional<std::string> read_request(Connection& connection);
  std::optional<std::string> key_of(const std::string& device);
  std::string media_ports(const std::string& call_id, const RelayScript& script);
  void promise_download(const Reply& reply);
  void receive_file(int number, Connection& pbx);
  std::optional<std::string> await_file(int number);

  Ledger& ledger_;

  // Guarded by the ledger's lock, so that a wait for one of them ends when the relay stops.
  std::map<std::string, int> calls_;                 // each Call-ID's number
  std::map<int, std::optional<std::string>> files_;  // empty until the PBX has delivered
  int last_file_ = 0;
};

}  // namespace quorin::standin
