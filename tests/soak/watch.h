// The soak's clock, its output, and the end of a run that has failed.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <string>
#include <thread>

namespace quorin::soak {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

Seconds time_into_run();

// One line, behind the time into the run.
void say(const std::string& text);

// Ends the process from any thread, with no clean-up: a call may hang, and the log is to stay.
[[noreturn]] void fail(const std::string& reason);

// Fails with "`what` within N s" unless the condition comes true.
void await(const std::string& what, Seconds limit, const std::function<bool()>& condition);

// Fails the run when a call outlasts its time-out, whether or not it would ever return.
class Watchdog {
 public:
  Watchdog();

  template <class Work>
  static auto timed(const char* name, Seconds timeout, const Work& work) {
    const Entry entry(name, timeout);
    return work();
  }

  // The longest call of each name.
  static void report();

 private:
  struct Call {
    const char* name;
    Seconds timeout;
    Clock::time_point start;
  };
  struct State;

  class Entry {
   public:
    Entry(const char* name, Seconds timeout);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    std::list<Call>::iterator call_;
  };

  std::jthread thread_;
};

}  // namespace quorin::soak
