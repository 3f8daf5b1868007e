#include "tests/soak/disturbances.h"

#include <quorin/pbxapp.h>

#include "runtime/text.h"
#include "standin/pbx/pbx.h"
#include "tests/soak/footprint.h"

namespace quorin::soak {
namespace {

using namespace std::chrono_literals;
using std::this_thread::sleep_for;

// When the library is told of the trouble: a login step that times out, and a few more attempts.
// Less than it would take to find out for itself, so that can't cover for a call without effect.
constexpr Seconds kTold = 45s;
// When it is not: 30 s to the next heartbeat and three misses of 33 s come first.
constexpr Seconds kUntold = 129s + kTold;
// The directory twice, a connect, and three steps.
constexpr Seconds kLoginTimeout = 2 * 10s + 4s + 3 * 20s;

int network(const Scene& scene) {
  return scene.route == kDirect ? NETWORK_LAN : NETWORK_REMOTE;
}

void sleep_up_to(Scene& scene, std::chrono::milliseconds longest) {
  sleep_for(scene.random() % longest.count() * 1ms);
}

// Calls that promise not to block.

void tell_network(int state) {
  Watchdog::timed("pbxapp_network_changed", 0s, [&] { pbxapp_network_changed(state); });
}

void to_background() {
  pbxapp_out_app();
  Watchdog::timed("pbxapp_android_background", 0s, pbxapp_android_background);
}

void to_foreground() {
  pbxapp_into_app();
  Watchdog::timed("pbxapp_android_foreground", 0s, pbxapp_android_foreground);
}

void expect_login(const Scene& scene, Seconds limit, const std::function<void()>& cause) {
  const int logins = scene.traffic.logins();
  cause();
  await("the session did not come back", limit, [&] { return scene.traffic.logins() > logins; });
}

// ---- Quick ----

void change_network(Scene& scene) {
  scene.site.order(Order::kForgetAddresses);
  expect_login(scene, kTold, [&] { tell_network(network(scene)); });
}

void lose_network(Scene& scene) {
  scene.site.order(Order::kForgetAddresses);
  tell_network(NETWORK_NONE);
  sleep_up_to(scene, 1500ms);
  expect_login(scene, kTold, [&] { tell_network(network(scene)); });
}

void visit_background(Scene& scene) {
  to_background();
  sleep_up_to(scene, 1000ms);
  expect_login(scene, kTold, to_foreground);
}

// Each call falls into the login that the one before it started.
void fidget(Scene& scene) {
  for (int i = 0; i < 12; ++i, sleep_up_to(scene, 80ms)) {
    if (scene.random() % 2 == 0) {
      tell_network(network(scene));
    } else {
      to_background();
      sleep_up_to(scene, 20ms);
      to_foreground();
    }
  }
  to_background();
  expect_login(scene, kTold, to_foreground);
}

void log_out_and_in(Scene& scene) {
  log_out();
  sign_in(scene);
}

void log_out_during_login(Scene& scene) {
  tell_network(network(scene));
  sleep_up_to(scene, 100ms);
  log_out();
  const int logins = scene.traffic.logins();
  sleep_for(500ms);
  if (pbxapp_is_login() != 0 || scene.traffic.logins() != logins) {
    fail("a login went on after the logout");
  }
  sign_in(scene);
}

void restart_pbx(Scene& scene) {
  expect_login(scene, kTold, [&] {
    scene.site.order(Order::kStopPbx);
    // It takes a send to notice, and every thread may be waiting for a reply.
    pbxapp_set_singleconf("language", "en");
    scene.site.order(Order::kStartPbx);
  });
}

// The tunnel comes back by itself. Nothing tells the control connection, so the host does.
void restart_relay(Scene& scene) {
  scene.site.order(Order::kStopRelay);
  sleep_up_to(scene, 1000ms);
  scene.site.order(Order::kStartRelay);
  scene.traffic.await_sip(kTold);
  change_network(scene);
}

// ---- Slow ----

// With no request to fail, only the heartbeat finds out.
void crash_pbx(Scene& scene) {
  scene.traffic.pause(true);
  expect_login(scene, kUntold, [&] {
    scene.site.order(Order::kCrashPbx);
    scene.site.order(Order::kStartPbx);
  });
  scene.traffic.pause(false);
}

void ignore_heartbeats(Scene& scene) {
  expect_login(scene, kUntold, [&] { scene.site.order(Order::kIgnoreHeartbeats); });
}

// For so long that the tunnel task asks the directory again.
void lose_relay(Scene& scene) {
  expect_login(scene, kUntold, [&] {
    scene.site.order(Order::kStopRelay);
    sleep_for(30s);
    scene.site.order(Order::kStartRelay);
  });
}

void expect_same_connection(const Scene& scene, const std::function<void()>& meanwhile) {
  const int logins = scene.traffic.logins();
  meanwhile();
  await_whole_session(scene);
  if (scene.traffic.logins() != logins) fail("the connection was lost without a cause");
}

// Shows what grows within a connection, and would be released with it.
void stay_busy(Scene& scene) {
  scene.traffic.flow(5s);
  expect_same_connection(scene, [&] {
    const Footprint before = Footprint::measure();
    scene.traffic.flow(45s);
    say("  from " + before.text());
    say("  to   " + expect_no_growth(before).text());
  });
}

// Longer than the transport bears silence, and long enough for a heartbeat in the tunnel.
void stay_idle(Scene& scene) {
  scene.traffic.flow(5s);
  expect_same_connection(scene, [&] {
    scene.traffic.pause(true);
    scene.site.order(Order::kHush);
    sleep_for(95s);
    scene.site.order(Order::kNotify);
    scene.traffic.pause(false);
  });
}

constexpr Disturbance kQuick[] = {
    {"the network changes", kEitherRoute, change_network},
    {"the network goes and comes back", kEitherRoute, lose_network},
    {"background and foreground", kEitherRoute, visit_background},
    {"a burst of changes", kEitherRoute, fidget},
    {"logout and login", kEitherRoute, log_out_and_in},
    {"logout during a re-login", kEitherRoute, log_out_during_login},
    {"the PBX restarts", kEitherRoute, restart_pbx},
    {"the relay restarts", kRelay, restart_relay},
};

constexpr Disturbance kSlow[] = {
    {"the PBX restarts without a word", kEitherRoute, crash_pbx, 100s},
    {"undisturbed and busy", kEitherRoute, stay_busy, 55s},
    {"the PBX ignores heartbeats", kDirect, ignore_heartbeats, 130s},
    {"the relay is away for 30 s", kRelay, lose_relay, 70s},
    {"undisturbed and idle", kRelay, stay_idle, 100s},
};

}  // namespace

std::span<const Disturbance> quick_disturbances() {
  return kQuick;
}

std::span<const Disturbance> slow_disturbances() {
  return kSlow;
}

void sign_in(Scene& scene) {
  LoginInfo info{.localport = scene.site.port()};
  set_text(info.username, standin::kUser);
  set_text(info.password, standin::kPassword);
  set_text(info.localip, standin::kLoopback);
  set_text(info.pbxidentify, standin::kSerialNumber);
  pbxapp_set_networksimultaneous(network(scene));
  const int result = Watchdog::timed("pbxapp_login_by_user_input", kLoginTimeout, [&] {
    const char* mode = scene.route == kRelay ? "qcs" : "custom";
    return pbxapp_login_by_user_input(&info, network(scene), nullptr, nullptr, mode);
  });
  if (result != 0) fail(format("the login gave %d", result));
}

void await_whole_session(const Scene& scene) {
  scene.traffic.await_replies(kTold);
  scene.traffic.await_notifications(kTold);
  if (scene.route == kRelay) scene.traffic.await_sip(kTold);
}

}  // namespace quorin::soak
