#include "tests/relay/fixture.h"

#include "relay/tunnel.h"
#include "runtime/guarded.h"
#include "runtime/log.h"
#include "session/tasks.h"
#include "standin/relay/listener.h"

namespace quorin::test {
namespace {

struct Host {
  std::vector<int> events;
  std::function<void()> action;
};

Guarded<Host> host;

int record_event(EventData* event) {
  // Taking the action out under the lock makes it run once, and calling it with the lock released
  // lets it use events() or on_event() itself. The event is recorded afterwards, so a test that
  // sees it knows that the action has returned.
  const auto action = host.with([](Host& h) { return std::exchange(h.action, nullptr); });
  if (action) action();
  host.with([&](Host& h) { h.events.push_back(event->eventid); });
  return 0;
}

}  // namespace

// Asks the system's table, since a probe would be traffic and a bind could keep the task out.
RelayTest::RelayTest(const standin::RelayOptions& options)
    : relay_(options),
      sip_port_{options.address, contains(options.address, ":") ? AF_INET6 : AF_INET, 3333},
      phone_(standin::bound_socket(options.address, 0, SOCK_DGRAM)) {
  relay_timing = {.directory = 20s, .exchange = 20s, .retry = 5ms, .settle = 1ms, .rebind = 1ms};
  g_tcpalive_time = 0;
  host.set({});
  pbxapp_set_callback(record_event);
  set_log_path(scratch_ / "sdk.log");
  relay_.add_pbx("PBX1");
  relay_.add_pbx("PBX2");

  AppSession s{.loginflag = LOGINFLAG_QCS, .devicemark = "device-1"};
  s.relay = {.sipport = relay_.ports().tunnel,
             .ctlport = relay_.ports().control,
             .pbxidentify = "PBX1",
             .af = sip_port_.family == AF_INET6 ? 30 : 0};
  set_text(s.relay.qcsip, options.address);
  session().set(s);
}

RelayTest::~RelayTest() {
  exit_qcs_thread();
  EXPECT_TRUE(tasks_end());
  EXPECT_THAT(relay_.seen().violations, IsEmpty());
  if (HasFailure()) std::cout << log();
}

bool RelayTest::start() {
  return init_qcs_pthread() == 0 &&
         eventually([] { return current_tunnel() && udp_sockets_on(3333) == 1; });
}

bool RelayTest::tunnel_is_up_after(size_t authentications) const {
  return eventually([&] {
    const auto seen = relay_.seen().authentications;
    const auto tunnel = current_tunnel();
    // The count must match exactly, so one authentication too many fails as well. Comparing the
    // key tells the newest tunnel from the one before it.
    return seen.size() == authentications && tunnel && tunnel->sipaeskey() == seen.back().sip_key &&
           relay_.tunnels().size() == 1;
  });
}

bool RelayTest::tasks_end() {
  return wait_for_idle_pool(20s) == 0;
}

void RelayTest::phone_sends(std::string_view message) const {
  EXPECT_EQ(send_datagram(phone_.get(), message, sip_port_), std::ssize(message));
}

std::string RelayTest::phone_receives() const {
  std::string message(65536, '\0');
  Endpoint source;
  const ssize_t size = receive_datagram(phone_.get(), message, source, within(20s));
  EXPECT_EQ(source, sip_port_);
  // A failed receive gives a negative size, which substr would take for a huge count and return
  // all 65536 NULs; clamped to 0, it gives an empty text.
  return message.substr(0, std::max<ssize_t>(size, 0));
}

std::string RelayTest::through_tunnel(std::string_view message) const {
  const size_t before = relay_.seen().sip.size();
  phone_sends(message);
  if (!eventually([&] { return relay_.seen().sip.size() > before; })) return "";
  return relay_.seen().sip[before].message;
}

bool RelayTest::sip_flows() {
  return through_tunnel("OPTIONS") == "OPTIONS" && relay_.send_sip("OK") &&
         phone_receives() == "OK";
}

std::vector<int> RelayTest::events() {
  return host.copy().events;
}

void RelayTest::on_event(std::function<void()> action) {
  host.with([&](Host& h) { h.action = std::move(action); });
}

int RelayTest::count_in_log(std::string_view text) const {
  const std::string whole = log();
  int count = 0;
  // Each search goes on behind the last match, so "aa" is found twice in "aaaa".
  for (auto rest = after(whole, text); rest; rest = after(*rest, text)) ++count;
  return count;
}

}  // namespace quorin::test
