// The steps that take a new connection from plain text to its AES key.
#pragma once

#include <memory>
#include <string_view>

#include "pbxclient/control/connection.h"

namespace quorin {

// One request of a login. Its reply decides how the next record is to be read, so reading pauses
// behind the reply for as long as this object lives.
class LoginStep {
 public:
  explicit LoginStep(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  ~LoginStep() { connection_->resume_reading(); }
  LoginStep(const LoginStep&) = delete;
  LoginStep& operator=(const LoginStep&) = delete;

  // Returns 0 or an error of the engine.
  int exchange(RequestType type, std::string_view body, ParseResponseParam& reply);

 private:
  std::shared_ptr<Connection> connection_;
};

// Both return 0 or an error of the engine.
int pbxapp_get_rsa_file(const std::shared_ptr<Connection>& connection);
int pbxapp_exchange_aes_key(const std::shared_ptr<Connection>& connection);

// For the connection and the session. Only the first 16 characters count.
void use_aes_key(Connection& connection, std::string_view key);

}  // namespace quorin
