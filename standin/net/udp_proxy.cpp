#include "standin/net/udp_proxy.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

namespace quorin::standin {
namespace {

// Beyond this many waiting datagrams the link is full, and drops.
constexpr size_t kMaxDelayed = 50000;

// How many datagrams one socket may pass before the others have their turn.
constexpr int kBurst = 64;

sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Descriptor loopback_socket(int port) {
  Descriptor socket(::socket(AF_INET, SOCK_DGRAM, 0));
  fcntl(socket.get(), F_SETFD, FD_CLOEXEC);

  // Roomy, so that the losses are those that the filter chooses.
  const int buffer_size = 4 << 20;
  setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &buffer_size, sizeof buffer_size);

  const sockaddr_in address = loopback_address(port);
  if (bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return {};
  return socket;
}

int port_of(const Descriptor& socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the UDP proxy can't have its port");
  }
  return ntohs(address.sin_port);
}

void send_to(const Descriptor& socket, int port, std::string_view datagram) {
  const sockaddr_in address = loopback_address(port);
  sendto(socket.get(), datagram.data(), datagram.size(), 0,
         reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Calls `take(port, datagram)` for what is waiting.
template <class Take>
void read_burst(const Descriptor& socket, Take take) {
  char buffer[4096];
  for (int i = 0; i < kBurst; ++i) {
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t size = recvfrom(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &from_size);
    if (size < 0) return;
    take(ntohs(from.sin_port), std::string_view(buffer, size));
  }
}

}  // namespace

UdpProxy::UdpProxy(int port, Filter filter)
    : filter_(std::move(filter)),
      socket_(loopback_socket(port)),
      port_(port_of(socket_)),
      thread_([this] { run(); }) {}

UdpProxy::~UdpProxy() {
  stopping_ = true;
  wake();
  thread_.join();
}

size_t UdpProxy::caller_count() const {
  const std::lock_guard lock(mutex_);
  return callers_.size();
}

void UdpProxy::forget_callers() {
  std::unique_lock lock(mutex_);
  forgetting_ = true;
  wake();
  forgotten_.wait(lock, [this] { return !forgetting_; });
}

void UdpProxy::wake() const {
  send_to(socket_, port_, {});
}

void UdpProxy::run() {
  while (!stopping_) {
    // The first is the callers' side.
    std::vector<pollfd> watched = {{.fd = socket_.get(), .events = POLLIN}};
    for (const auto& entry : callers_) {
      watched.push_back({.fd = entry.second.socket.get(), .events = POLLIN});
    }
    poll(watched.data(), watched.size(), delayed_.empty() ? -1 : 1);

    size_t index = 0;
    for (auto& entry : callers_) {
      if (watched[++index].revents != 0) read_from_server(entry.first, entry.second);
    }
    if (watched[0].revents != 0) read_from_callers();

    while (!delayed_.empty() && delayed_.begin()->first <= Clock::now()) {
      const Delayed& due = delayed_.begin()->second;
      deliver(due.caller_port, due.toward, due.datagram);
      delayed_.erase(delayed_.begin());
    }

    const std::lock_guard lock(mutex_);
    if (std::exchange(forgetting_, false)) {
      callers_.clear();
      forgotten_.notify_all();
    }
  }
}

void UdpProxy::read_from_callers() {
  read_burst(socket_, [this](int from, std::string_view datagram) {
    Caller* caller = from != port_ ? find_or_add(from) : nullptr;
    if (caller == nullptr) return;
    caller->heard = Clock::now();
    pass(from, *caller, Toward::kServer, datagram);
  });
}

void UdpProxy::read_from_server(int caller_port, Caller& caller) {
  read_burst(caller.socket, [&](int from, std::string_view datagram) {
    if (from == caller.route.server_port) pass(caller_port, caller, Toward::kCaller, datagram);
  });
}

UdpProxy::Caller* UdpProxy::find_or_add(int caller_port) {
  if (const auto found = callers_.find(caller_port); found != callers_.end()) return &found->second;

  const std::lock_guard lock(mutex_);
  if (callers_.size() == kMaxCallers) {
    callers_.erase(std::min_element(callers_.begin(), callers_.end(), [](auto& a, auto& b) {
      return a.second.heard < b.second.heard;
    }));
  }
  Descriptor socket = loopback_socket(0);
  if (!socket) return nullptr;
  return &callers_.emplace(caller_port, Caller{std::move(socket)}).first->second;
}

void UdpProxy::pass(int caller_port, Caller& caller, Toward toward, std::string_view datagram) {
  for (Delivery& delivery : filter_(caller.route, toward, datagram)) {
    if (delivery.delay.count() == 0) {
      deliver(caller_port, toward, delivery.datagram);
    } else if (delayed_.size() < kMaxDelayed) {
      delayed_.emplace(Clock::now() + delivery.delay,
                       Delayed{caller_port, toward, std::move(delivery.datagram)});
    }
  }
}

void UdpProxy::deliver(int caller_port, Toward toward, std::string_view datagram) {
  const auto found = callers_.find(caller_port);
  if (found == callers_.end()) return;
  if (toward == Toward::kServer) {
    send_to(found->second.socket, found->second.route.server_port, datagram);
  } else {
    send_to(socket_, caller_port, datagram);
  }
}

}  // namespace quorin::standin
