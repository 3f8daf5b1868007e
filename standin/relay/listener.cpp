#include "standin/relay/listener.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/text.h"

namespace quorin::standin {
namespace {

constexpr std::chrono::milliseconds kPauseBetweenPieces{2};

void switch_on(int fd, int level, int option) {
  const int on = 1;
  setsockopt(fd, level, option, &on, sizeof on);
}

// A test may start programs, which must not keep our connections open.
Descriptor not_inherited(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
  return Descriptor(fd);
}

// OpenSSL writes to sockets without suppressing the signal. Ignoring it for the whole process would
// hide one that the library raises.
void block_sigpipe_on_this_thread() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace

Descriptor bound_socket(const std::string& address, int port, int type) {
  const addrinfo hints{.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV, .ai_socktype = type};
  addrinfo* found = nullptr;
  if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    throw std::runtime_error(address + " is not a numeric address");
  }
  const Owned<addrinfo, freeaddrinfo> place(found);

  Descriptor socket = open_socket(place->ai_family, type);
  if (type == SOCK_STREAM) switch_on(socket.get(), SOL_SOCKET, SO_REUSEADDR);
  if (bind(socket.get(), place->ai_addr, place->ai_addrlen) != 0 ||
      (type == SOCK_STREAM && listen(socket.get(), SOMAXCONN) != 0)) {
    throw std::runtime_error(format("the stand-in relay can't have port %d of %s: %s", port,
                                    address.c_str(), std::strerror(errno)));
  }
  return socket;
}

int local_port(int fd) {
  sockaddr_in6 address{};  // the port lies at the same place in both families
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin6_port);
}

StopBell::StopBell() {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("the stand-in relay is out of descriptors");
  read_end_ = not_inherited(ends[0]);
  write_end_ = not_inherited(ends[1]);
}

bool StopBell::wait_readable(int fd) const {
  pollfd watched[] = {{.fd = read_end_.get(), .events = POLLIN}, {.fd = fd, .events = POLLIN}};
  return retry_interrupted([&] { return poll(watched, 2, -1); }) > 0 && watched[0].revents == 0;
}

bool Stream::read_at_least(std::string& buffer, size_t size) {
  while (buffer.size() < size) {
    if (!read_more(buffer)) return false;
  }
  return true;
}

void Stream::skip_to_end() {
  for (std::string ignored; read_more(ignored);) ignored.clear();
}

bool Stream::write_in_pieces(std::string_view bytes, size_t piece_size) {
  for (; piece_size > 0 && bytes.size() > piece_size; bytes.remove_prefix(piece_size)) {
    if (!write(bytes.substr(0, piece_size))) return false;
    std::this_thread::sleep_for(kPauseBetweenPieces);
  }
  return write(bytes);
}

Connection::Connection(Descriptor socket) : socket_(std::move(socket)) {
  set_blocking(fd(), true);
  switch_on(fd(), IPPROTO_TCP, TCP_NODELAY);
}

bool Connection::read_more(std::string& buffer) {
  char piece[16384];
  const ssize_t size = retry_interrupted([&] { return recv(fd(), piece, sizeof piece, 0); });
  if (size > 0) buffer.append(piece, size);
  return size > 0;
}

bool Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = retry_interrupted([&] { return send_without_signal(fd(), bytes); });
    if (sent <= 0) return false;
    bytes.remove_prefix(sent);
  }
  return true;
}

void Connection::hang_up() {
  shutdown(fd(), SHUT_RDWR);
}

Listener::Listener(const std::string& address, int port, Handler handler)
    : socket_(bound_socket(address, port, SOCK_STREAM)),
      port_(local_port(socket_.get())),
      handler_(std::move(handler)) {
  // A client may give up between the wait and the accept.
  set_blocking(socket_.get(), false);
  acceptor_ = std::thread([this] { accept_clients(); });
}

Listener::~Listener() {
  bell_.ring();
  acceptor_.join();
  socket_.reset();
  hang_up_all();
  for (Client& client : clients_) client.thread.join();
}

void Listener::hang_up_all() {
  const std::lock_guard lock(mutex_);
  for (const Client& client : clients_) {
    if (client.connection) client.connection->hang_up();
  }
}

void Listener::accept_clients() {
  block_sigpipe_on_this_thread();  // the clients' threads inherit that
  while (bell_.wait_readable(socket_.get())) {
    Descriptor socket = not_inherited(accept(socket_.get(), nullptr, nullptr));
    if (!socket) continue;
    const std::lock_guard lock(mutex_);
    forget_served_clients();
    Client& client = clients_.emplace_back();
    client.connection = std::make_unique<Connection>(std::move(socket));
    client.thread = std::thread([this, &client] { serve(client); });
  }
}

void Listener::serve(Client& client) {
  handler_(*client.connection);
  const std::lock_guard lock(mutex_);
  client.connection.reset();
}

void Listener::forget_served_clients() {
  clients_.remove_if([](Client& client) {
    if (client.connection) return false;
    client.thread.join();
    return true;
  });
}

}  // namespace quorin::standin
