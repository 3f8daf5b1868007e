// What happens to a signed-in session.
#pragma once

#include <random>
#include <span>

#include "tests/soak/site.h"
#include "tests/soak/traffic.h"

namespace quorin::soak {

enum Route { kDirect = 1, kRelay = 2, kEitherRoute = kDirect | kRelay };

struct Scene {
  const Site& site;
  Traffic& traffic;
  std::mt19937 random;
  Route route = kDirect;
};

struct Disturbance {
  const char* name;
  int routes;
  // Returns once it has seen the login that must follow, if one must.
  void (*happen)(Scene&);
  Seconds lasts{0};  // at worst, for those that wait for the library's long intervals
};

std::span<const Disturbance> quick_disturbances();
std::span<const Disturbance> slow_disturbances();

// By user input, over the scene's route.
void sign_in(Scene& scene);

// Fails the run unless replies, notifications and, through the relay, SIP are flowing soon.
void await_whole_session(const Scene& scene);

}  // namespace quorin::soak
