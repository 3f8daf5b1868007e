#include "standin/pbx/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <stdexcept>
#include <utility>

#include <quorin/udt.h>

#include "runtime/text.h"

namespace quorin::standin::pbx {

Listener::Listener(const std::string& address, int port) {
  udt_startup();
  socket_ = udt_socket(AF_INET, SOCK_STREAM, 0);

  // Accepted sockets inherit this: a stop must not wait for a client that has gone.
  const linger no_linger{};
  sockaddr_in local{.sin_family = AF_INET, .sin_port = htons(port)};
  auto* name = reinterpret_cast<sockaddr*>(&local);
  int size = sizeof local;
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      udt_setsockopt(socket_, 0, UDTOPT_LINGER, &no_linger, sizeof no_linger) != 0 ||
      udt_bind(socket_, name, size) != 0 || udt_listen(socket_, 64) != 0 ||
      udt_getsockname(socket_, name, &size) != 0) {
    udt_close(socket_);
    udt_cleanup();
    throw std::runtime_error(
        format("the stand-in PBX can't listen on UDP port %d of %s", port, address.c_str()));
  }
  port_ = ntohs(local.sin_port);
}

Listener::~Listener() {
  stop_accepting();
  udt_cleanup();
}

void Listener::start_accepting(std::function<void(int)> take) {
  thread_ = std::thread([this, take = std::move(take)] {
    for (int socket = 0; (socket = udt_accept(socket_, nullptr, nullptr)) > 0;) take(socket);
  });
}

void Listener::stop_accepting() {
  udt_close(socket_);
  if (thread_.joinable()) thread_.join();
}

}  // namespace quorin::standin::pbx
