// A UDP middlebox on 127.0.0.1. Callers send to its port; each gets a port of its own toward its
// server, as behind a NAT. A filter decides what becomes of every datagram.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/descriptor.h"

namespace quorin::standin {

enum class Toward { kServer, kCaller };

class UdpProxy {
 public:
  // One caller more than this displaces the one that has been silent longest.
  static constexpr size_t kMaxCallers = 128;

  // What the filter keeps for one caller.
  struct Route {
    int server_port = 0;
    std::string label;
  };

  struct Delivery {
    std::string datagram;
    std::chrono::milliseconds delay{0};
  };

  // Gives what is to be sent on in place of the datagram. It runs on the proxy's one thread.
  using Filter = std::function<std::vector<Delivery>(Route&, Toward, std::string_view datagram)>;

  // Port 0 is any. Throws std::runtime_error when the port is taken.
  UdpProxy(int port, Filter filter);
  ~UdpProxy();

  int port() const { return port_; }

  // Each caller holds one descriptor until it is displaced or forgotten.
  size_t caller_count() const;
  void forget_callers();

 private:
  using Clock = std::chrono::steady_clock;

  struct Caller {
    Descriptor socket;
    Route route;
    Clock::time_point heard;
  };

  struct Delayed {
    int caller_port;
    Toward toward;
    std::string datagram;
  };

  void run();
  void wake() const;
  void read_from_callers();
  void read_from_server(int caller_port, Caller& caller);
  Caller* find_or_add(int caller_port);
  void pass(int caller_port, Caller& caller, Toward toward, std::string_view datagram);
  void deliver(int caller_port, Toward toward, std::string_view datagram);

  const Filter filter_;
  const Descriptor socket_;
  const int port_;

  // The thread's own, but it adds and removes callers only under mutex_.
  std::map<int, Caller> callers_;  // by their port
  std::multimap<Clock::time_point, Delayed> delayed_;

  mutable std::mutex mutex_;
  bool forgetting_ = false;  // guarded by mutex_
  std::condition_variable forgotten_;

  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace quorin::standin
