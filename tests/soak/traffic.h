// What the host does all the time, whatever state the session is in: threads that make requests,
// one that reads the call records, a SIP stack that places calls, and the event callback. Each
// fails the run when it gets what was not meant for it.
#pragma once

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include <quorin/events.h>

#include "tests/soak/watch.h"
#include "tests/support/udp_peer.h"

namespace quorin::soak {

// There can be one at a time.
class Traffic {
 public:
  Traffic();
  // Logs out.
  ~Traffic();

  int logins() const { return logins_; }
  int notifications() const { return notifications_; }

  // A paused host makes no new request, and sends no SIP.
  void pause(bool paused) { paused_ = paused; }

  // Each waits for what shows that this works now, and fails the run at the limit.
  void await_replies(Seconds limit) const;  // to every calling thread
  void await_notifications(Seconds limit) const;
  void await_sip(Seconds limit) const;

  // Lets the time pass. Fails the run if a notification went missing within one connection.
  void flow(Seconds time) const;

  void report() const;

 private:
  static constexpr int kCallers = 4;

  static int take_event(EventData* event);
  void make_request(std::atomic<int>& replies);
  void place_call();

  // Runs the work again and again on a thread of its own.
  void repeat(std::chrono::milliseconds gap, std::function<void()> work);

  std::atomic<bool> paused_ = false;
  std::atomic<int> logins_ = 0;
  std::atomic<int> warnings_ = 0;
  std::atomic<int> notifications_ = 0;
  std::atomic<int> last_notification_ = 0;
  std::atomic<int> gaps_ = 0;
  std::atomic<int> call_records_ = 0;
  std::atomic<int> requests_ = 0;
  std::array<std::atomic<int>, kCallers> replies_{};
  std::atomic<int> sip_calls_placed_ = 0;
  std::atomic<int> sip_calls_completed_ = 0;
  test::UdpPeer phone_;
  std::vector<std::jthread> threads_;
};

void log_out();

}  // namespace quorin::soak
