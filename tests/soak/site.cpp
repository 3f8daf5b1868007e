/*
 * Forks a child that runs the PBX, the lossy link, the relay and a SIP responder, and lets the
 * host steer them over a socket pair. The child first sends its port, then reads one order at a
 * time, carries it out and sends it back as the acknowledgement. Closing the channel ends that
 * loop, and the child's exit status tells the host whether the relay saw a violation. Inside the
 * child, two threads send notifications and answer SIP while the orders are carried out, so the
 * flags they share are atomic.
 */
#include "tests/soak/site.h"

#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>

#include <quorin/events.h>

#include "runtime/platform.h"
#include "runtime/text.h"
#include "standin/pbx/pbx.h"
#include "standin/relay/relay.h"
#include "tests/soak/watch.h"
#include "tests/support/lossy_link.h"
#include "tests/support/udp_peer.h"

namespace quorin::soak {
namespace {

using namespace std::chrono_literals;
using standin::Answer;
using standin::Request;

constexpr double kLoss = 0.05;
// At 20 ms a notification, that is a call record about every half second.
constexpr int kNotificationsPerCall = 25;

// Long enough for the link to have dealt with what a stopping PBX sent.
constexpr auto kLinkDrain = 500ms;

// Spreads the answers over 0 to 60 ms by request number. Requests 1, 2 and 3 wait 37, 13 and 50
// ms, so the second overtakes the first if it comes less than 24 ms after it.
Answer late(const Answer& answer, const Request& request) {
  return answer.after(request.cseq * 37 % 61 * 1ms);
}

Answer echo_name(const Request& request) {
  auto config = request.record<SingleConfig>();
  set_text(config.confvalue, config.confname);
  return late(Answer::reply("200", standin::xml(config)), request);
}

// All records carry the same version, so ask_for_list can tell when a part of another answer has
// got into the list.
Answer echo_version(const Request& request) {
  ExtensionVersion record{};
  set_text(record.version, between(request.body, "<localversion>", "<").value_or(""));
  const std::string list = standin::xml(std::vector(kListLength, record));
  return late(Answer::reply("200", list, kListLength), request);
}

Answer echo_message_id(const Request& request) {
  return late(Answer::reply(request.record<OperateVoiceMail>().msgid), request);
}

class Servers {
 public:
  explicit Servers(unsigned seed) : link_(pbx_.port(), {.loss = kLoss}, seed) {
    pbx_.forget(false);
    // A request made just before a login changes the key is lost, and its thread would sit out the
    // next 30 s. The callers are wanted busy.
    pbx_.edit([](standin::Company& company) { set_text(company.server_info.srvaeskey, ""); });
    pbx_.script("GET_SINGLECONF", echo_name);
    pbx_.script("GET_EXT_VERSION", echo_version);
    pbx_.script("OPERATE_VOICEMAIL", echo_message_id);
    // Ten seconds more than wait_in_vain allows, so the answer arrives while that thread's next
    // request is waiting.
    pbx_.script("GET_IM_INFO", Answer::usual().after(40s));
    pbx_.script("HEARTBEAT", [this](const Request&) {
      ++heartbeats_;
      return deaf_ ? Answer::silence() : Answer::usual();
    });
    // No order ends the deafness. Without this reset, the new session would lose its heartbeats as
    // well.
    pbx_.script("LOGIN", [this](const Request&) {
      deaf_ = false;
      return Answer::usual();
    });
    relay_.add_pbx(standin::kSerialNumber, {.udt_port = link_.port(), .sip_port = sip_.port()});
    notifier_ = std::jthread([this](const std::stop_token& stop) { notify(stop); });
    sip_server_ = std::jthread([this](const std::stop_token& stop) { answer_sip(stop); });
  }

  int port() const { return link_.port(); }

  void carry_out(Order order) {
    switch (order) {
      case Order::kStopPbx:
        return stop_pbx(0);
      case Order::kCrashPbx:
        return stop_pbx(1);
      case Order::kStartPbx:
        return pbx_.start();
      case Order::kIgnoreHeartbeats:
        return deaf_.store(true);
      case Order::kStopRelay:
        return relay_.stop();
      case Order::kStartRelay:
        return relay_.start();
      case Order::kForgetAddresses:
        return link_.forget_callers();
      case Order::kHush:
        return hushed_.store(true);
      case Order::kNotify:
        return hushed_.store(false);
    }
  }

  // False when the library broke the relay's protocol.
  bool report() const {
    const test::LinkRecord link = link_.seen();
    const standin::RelayRecord relay = relay_.seen();
    say(format("link: %d datagrams, %d lost (%.1f %%)", link.arrived, link.lost,
               100.0 * link.lost / link.arrived));
    say(format("PBX: %d connections, %d heartbeats", pbx_.connections_accepted(),
               heartbeats_.load()));
    say(format("relay: %zu directory requests, %d tunnels, %d heartbeats", relay.directory.size(),
               relay.tunnel_connections, relay.heartbeats));
    for (const std::string& violation : relay.violations) say("the relay got " + violation);
    return relay.violations.empty();
  }

 private:
  // The goodbye is one datagram. Whether it arrives decides between seconds and minutes, so that is
  // not left to chance.
  void stop_pbx(double loss) {
    // The loss must be set before the PBX stops and stay until the link has drained. Otherwise the
    // goodbye would meet the usual 5 %: a stop could look like a crash, and a crash like a stop.
    link_.set_faults({.loss = loss});
    pbx_.stop();
    std::this_thread::sleep_for(kLinkDrain);
    link_.set_faults({.loss = kLoss});
  }

  void notify(const std::stop_token& stop) {
    CallCdr call = standin::sample_call_records(1).front();
    for (int number = 1; !stop.stop_requested(); std::this_thread::sleep_for(20ms)) {
      // The number stands still while hushed, so the pause leaves no gap: after 120 comes 121,
      // however long it took.
      if (hushed_) continue;
      pbx_.notify(EVENT_EXT_STATUS_CHANGED, standin::xml(ExtStatus{"1002", 1, number}));
      if (++number % kNotificationsPerCall != 0) continue;
      // A call of its own, a second after the last, so that the store fills and turns over.
      const int second = number / kNotificationsPerCall;
      set_text(call.linkedid, std::to_string(second));
      set_text(call.srcnum, format("555%d", second));
      // Second 3661 gives 01:01:01. After 86400 the clock starts again at midnight, but the linked
      // id keeps counting, so the calls stay distinct.
      set_text(call.starttime, format("2024-01-01 %02d:%02d:%02d", second / 3600 % 24,
                                      second / 60 % 60, second % 60));
      pbx_.notify(EVENT_CDR_UPDATED, standin::xml(call));
    }
  }

  // Accepts every request, with its own headers and body.
  void answer_sip(const std::stop_token& stop) const {
    while (!stop.stop_requested()) {
      // The short wait lets the loop notice a stop request when no SIP arrives.
      const auto request = sip_.receive(100ms);
      if (!request) continue;
      // Only the request line is replaced. The Call-ID and CSeq go back as they came, which is how
      // transact finds its answer, and so does the session name that place_call looks for.
      const std::string rest(after(request->text, "\r\n").value_or(""));
      sip_.send(request->from_port, "SIP/2.0 200 OK\r\n" + rest);
    }
  }

  std::atomic<bool> deaf_ = false;
  std::atomic<bool> hushed_ = false;
  std::atomic<int> heartbeats_ = 0;
  // The link needs the port of the PBX, and the relay those of the link and the SIP peer, so this
  // order matters. The threads come last: they are stopped and joined before anything they use is
  // destroyed.
  standin::Pbx pbx_;
  test::LossyLink link_;
  test::UdpPeer sip_;
  standin::Relay relay_;
  std::jthread notifier_;
  std::jthread sip_server_;
};

// Sends the raw bytes, so T must be trivially copyable. Both ends are the same program, so the
// layout agrees.
template <class T>
bool put(const Descriptor& channel, const T& value) {
  return send_without_signal(channel.get(), view(&value, sizeof value)) == sizeof value;
}

// Blocks for the whole value. A closed channel gives 0 bytes and so false, which ends the loop in
// serve.
template <class T>
bool get(const Descriptor& channel, T& value) {
  return recv(channel.get(), &value, sizeof value, MSG_WAITALL) == sizeof value;
}

// Until the host closes the channel, or dies.
int serve(const Descriptor& channel, unsigned seed) try {
  Servers servers(seed);
  put(channel, servers.port());
  for (Order order{}; get(channel, order); put(channel, order)) servers.carry_out(order);
  return servers.report() ? 0 : 1;
} catch (const std::exception& error) {
  say(error.what());
  return 1;
}

}  // namespace

Site::Site(unsigned seed) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) fail("no channel to the site");
  channel_.reset(ends[0]);
  Descriptor far_end(ends[1]);
  // If the fork fails, the parent closes the last far end below, and the read of the port fails at
  // once.
  child_ = fork();
  if (child_ == 0) {
    // If the child kept a copy of the host's end, it would never see the channel close, and
    // Site::close would wait in vain.
    channel_.reset();
    std::exit(serve(far_end, seed));
  }
  far_end.reset();
  if (!get(channel_, port_)) fail("the site did not start");
}

// One caller at a time: the acknowledgements carry no sender, so two threads could take each
// other's.
void Site::order(Order order) const {
  const auto exchange = [&] { return put(channel_, order) && get(channel_, order); };
  if (!Watchdog::timed("order to the site", 60s, exchange)) fail("the site is gone");
}

void Site::close() {
  channel_.reset();
  // Stays -1 if waitpid fails, so that counts as a complaint too, as does a child killed by a
  // signal.
  int status = -1;
  Watchdog::timed("order to the site", 60s, [&] { waitpid(child_, &status, 0); });
  if (status != 0) fail("the site ended with a complaint");
}

}  // namespace quorin::soak
