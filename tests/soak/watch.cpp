/*
 * Stamps output with the time since start-up, and ends the process when a wait or a timed call
 * takes too long. A timed call puts an entry in a shared list for as long as it runs, and a
 * polling thread compares the age of each entry with its limit. When the entry goes, it leaves its
 * time behind for the report. One mutex guards the list and the times.
 */
#include "tests/soak/watch.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "runtime/text.h"
#include "tests/support/process.h"

namespace quorin::soak {
namespace {

using namespace std::chrono_literals;

// What a busy machine may add to any call.
constexpr Seconds kLeeway = 5s;

const Clock::time_point run_start = Clock::now();

}  // namespace

Seconds time_into_run() {
  return Clock::now() - run_start;
}

void say(const std::string& text) {
  std::printf("%7.1f  %s\n", time_into_run().count(), text.c_str());
  std::fflush(stdout);
}

void fail(const std::string& reason) {
  say("FAILED: " + reason);
  // say() has flushed the reason by now; _Exit runs no destructors and no exit handlers.
  std::_Exit(1);
}

void await(const std::string& what, Seconds limit, const std::function<bool()>& condition) {
  // Rounded up, so that a limit of 0.4 ms becomes 1 ms and not 0.
  if (!test::eventually(condition, std::chrono::ceil<std::chrono::milliseconds>(limit))) {
    fail(format("%s within %.0f s", what.c_str(), limit.count()));
  }
}

struct Watchdog::State {
  static State& get() {
    static State state;
    return state;
  }

  std::mutex mutex;  // guards the rest
  std::list<Call> running;
  std::map<std::string, Seconds> longest;
};

Watchdog::Watchdog()
    : thread_([](const std::stop_token& stop) {
        State& state = State::get();
        for (; !stop.stop_requested(); std::this_thread::sleep_for(50ms)) {
          const std::lock_guard lock(state.mutex);
          for (const Call& call : state.running) {
            // A call with a time-out of 10 s fails the run at the first look after 15 s.
            if (Clock::now() - call.start < call.timeout + kLeeway) continue;
            fail(format("%s has outlasted its %.0f s", call.name, call.timeout.count()));
          }
        }
      }) {}

Watchdog::Entry::Entry(const char* name, Seconds timeout) {
  State& state = State::get();
  const std::lock_guard lock(state.mutex);
  // A list keeps this iterator valid while other threads add and remove theirs, so calls may end
  // in any order.
  call_ = state.running.insert(state.running.end(), {name, timeout, Clock::now()});
}

Watchdog::Entry::~Entry() {
  State& state = State::get();
  const std::lock_guard lock(state.mutex);
  Seconds& longest = state.longest[call_->name];
  longest = std::max<Seconds>(longest, Clock::now() - call_->start);
  state.running.erase(call_);
}

void Watchdog::report() {
  State& state = State::get();
  const std::lock_guard lock(state.mutex);
  for (const auto& [name, time] : state.longest) {
    say(format("longest %-40s %6.2f s", name.c_str(), time.count()));
  }
}

}  // namespace quorin::soak
