// The UDP port that control connections arrive on.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace quorin::standin::pbx {

// Keeps the transport started for as long as it lives.
class Listener {
 public:
  // Port 0 picks a free one. Throws when the port is taken.
  Listener(const std::string& address, int port);
  ~Listener();

  int port() const { return port_; }

  // Hands over each new socket, on a thread of its own, until stop_accepting() returns.
  void start_accepting(std::function<void(int socket)> take);
  void stop_accepting();

 private:
  int socket_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace quorin::standin::pbx
