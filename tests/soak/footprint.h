// What the process holds, and whether that has grown.
#pragma once

#include <cstddef>
#include <string>

namespace quorin::soak {

struct Footprint {
  int threads = 0;
  int descriptors = 0;
  size_t heap = 0;  // bytes in use
  size_t resident = 0;

  // The lowest of each over a second. What is leaked never goes away, so it is all in there, while
  // what a request holds for a moment is not.
  static Footprint measure();

  std::string text() const;
};

// Fails the run unless the process comes back to what it held before, in the same state.
Footprint expect_no_growth(const Footprint& before);

}  // namespace quorin::soak
