// quorin-soak SECONDS [SEED]: keeps a busy host signed in through one disturbance after another.
//
// A round goes over each route in turn: a login, every quick disturbance in a random order, the
// next slow one if the time allows, and a logout. The first round is always completed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "runtime/text.h"
#include "tests/soak/disturbances.h"
#include "tests/soak/footprint.h"
#include "tests/support/host.h"

namespace quorin::soak {
namespace {

using namespace std::chrono_literals;

constexpr Route kRoutes[] = {kDirect, kRelay};

// Routes are bits: kEitherRoute is 3, so it passes for 1 and for 2, while an entry for kRelay
// alone gives 2 & 1 = 0 and is dropped for the direct route. The result is a copy, which visit may
// shuffle.
std::vector<Disturbance> those_for(Route route, std::span<const Disturbance> all) {
  std::vector<Disturbance> chosen(all.begin(), all.end());
  std::erase_if(chosen, [&](const Disturbance& one) { return (one.routes & route) == 0; });
  return chosen;
}

class Soak {
 public:
  Soak(Scene& scene, Seconds length) : scene_(scene), length_(length) {}

  void run() {
    // Whatever the library sets up only once is there after this.
    for (const Route route : kRoutes) {
      begin_visit(route);
      scene_.traffic.flow(1s);
      log_out();
    }
    // Spare workers would make room for a leaked thread.
    std::this_thread::sleep_for(2s);
    const Footprint at_first = Footprint::measure();
    say("logged out: " + at_first.text());

    for (int round = 0; round == 0 || time_left() > 0s; ++round) {
      for (const Route route : kRoutes) {
        if (round > 0 && time_left() <= 0s) break;
        visit(route);
        // The comparison is with the state before the first round, not with the last visit, so
        // that small leaks add up. At 20 KiB a visit, six visits stay within the leeway of 128 KiB
        // and the seventh, at 140, fails.
        say("logged out: " + expect_no_growth(at_first).text());
      }
    }
    // Ends signed in, so that the Traffic destructor has a session to log out of.
    begin_visit(kDirect);
  }

  void report() const {
    for (const auto& [name, tally] : tallies_) {
      say(format("%3d x %-42s at most %5.1f s", tally.count, name.c_str(), tally.longest.count()));
    }
  }

 private:
  struct Tally {
    int count = 0;
    Seconds longest{0};
  };

  Seconds time_left() const { return length_ - time_into_run(); }

  void begin_visit(Route route) {
    scene_.route = route;
    sign_in(scene_);
    await_whole_session(scene_);
  }

  void visit(Route route) {
    begin_visit(route);
    std::vector<Disturbance> quick = those_for(route, quick_disturbances());
    std::shuffle(quick.begin(), quick.end(), scene_.random);
    for (const Disturbance& disturbance : quick) go_through(disturbance);

    const std::vector<Disturbance> slow = those_for(route, slow_disturbances());
    // The count is kept per route and across rounds. The direct route has three slow ones, so its
    // visits take 0, 1, 2 and then 0 again. One that no longer fits the time is not counted and
    // stays next in turn. The list must not be empty, or the remainder has no divisor.
    const Disturbance& next = slow[slow_ones_done_[route] % slow.size()];
    if (next.lasts < time_left()) {
      go_through(next);
      ++slow_ones_done_[route];
    }
    log_out();
  }

  // The measured time runs until the whole session is back, not just the login. The flow
  // afterwards is outside it, and checks that the notifications come in order on the connection
  // that is left.
  void go_through(const Disturbance& disturbance) {
    const std::string name =
        format("%s: %s", scene_.route == kDirect ? "direct" : "relay", disturbance.name);
    say(name);
    const Clock::time_point start = Clock::now();
    disturbance.happen(scene_);
    await_whole_session(scene_);

    Tally& tally = tallies_[name];
    ++tally.count;
    tally.longest = std::max<Seconds>(tally.longest, Clock::now() - start);
    scene_.traffic.flow(500ms);
  }

  Scene& scene_;
  const Seconds length_;
  std::map<Route, size_t> slow_ones_done_;
  std::map<std::string, Tally> tallies_;
};

// The storage path and the app info are set before Traffic starts the threads that call the
// library. The directory is declared first, so it outlives those threads.
void run_host(const Site& site, Seconds length, unsigned seed) {
  const test::ScratchDir storage;
  std::filesystem::create_directory(storage / "databases");
  say(format("seed %u; a failure leaves the library's log in %s", seed, storage.path().c_str()));
  pbxapp_set_storage_path(storage.path().c_str());
  const AppInfo app = test::Host::app_info();
  pbxapp_init_app_info(&app, nullptr);

  Traffic traffic;
  Scene scene{site, traffic, std::mt19937(seed)};
  Soak soak(scene, length);
  soak.run();

  say("---- What it went through ----");
  soak.report();
  traffic.report();
  Watchdog::report();
}

}  // namespace
}  // namespace quorin::soak

int main(int argc, char** argv) try {
  using namespace quorin;
  using namespace quorin::soak;

  const int seconds = argc > 1 ? to_int(argv[1]) : 0;
  if (seconds < 1 || argc > 3) {
    std::fputs("usage: quorin-soak SECONDS [SEED]\n", stderr);
    return 2;
  }
  // The seed drives both the losses on the link and the order of the disturbances.
  const unsigned seed = argc > 2 ? to_int64(argv[2]) : std::random_device()();

  Site site(seed);
  const Watchdog watchdog;
  run_host(site, Seconds(seconds), seed);
  // By now run_host has destroyed its Traffic, whose logout still needed a PBX to talk to.
  site.close();
  say("passed");
  return 0;
} catch (const std::exception& error) {
  quorin::soak::fail(error.what());
}
