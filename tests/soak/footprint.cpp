#include "tests/soak/footprint.h"

#include <malloc.h>

#include <algorithm>

#include "runtime/text.h"
#include "tests/soak/watch.h"
#include "tests/support/process.h"

// There only in a build with a sanitizer, which brings its own allocator.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" __attribute__((weak)) size_t __sanitizer_get_current_allocated_bytes();

namespace quorin::soak {
namespace {

using namespace std::chrono_literals;

// OpenSSL and libxml2 keep a little for each thread that has used them.
constexpr size_t kHeapLeeway = size_t{128} << 10;
// The allocator keeps pages for each thread too.
constexpr size_t kResidentLeeway = size_t{16} << 20;

bool sanitized() {
  return __sanitizer_get_current_allocated_bytes != nullptr;
}

size_t heap_bytes() {
  if (sanitized()) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

bool has_grown(const Footprint& now, const Footprint& before) {
  // A sanitizer holds freed pages back on purpose.
  const bool pages = !sanitized() && now.resident > before.resident + kResidentLeeway;
  return now.threads > before.threads || now.descriptors > before.descriptors ||
         now.heap > before.heap + kHeapLeeway || pages;
}

}  // namespace

Footprint Footprint::measure() {
  Footprint lowest{INT32_MAX, INT32_MAX, SIZE_MAX, SIZE_MAX};
  for (int look = 0; look < 50; ++look, std::this_thread::sleep_for(20ms)) {
    lowest = {std::min(lowest.threads, test::thread_count()),
              std::min(lowest.descriptors, test::descriptor_count()),
              std::min(lowest.heap, heap_bytes()),
              std::min(lowest.resident, test::resident_bytes())};
  }
  return lowest;
}

std::string Footprint::text() const {
  return format("%d threads, %d descriptors, heap %zu KiB, resident %zu KiB", threads, descriptors,
                heap >> 10, resident >> 10);
}

Footprint expect_no_growth(const Footprint& before) {
  // The pool sheds its spare workers in its own time.
  Footprint now;
  if (!test::eventually([&] { return !has_grown(now = Footprint::measure(), before); })) {
    fail("the process has grown from " + before.text() + " to " + now.text());
  }
  return now;
}

}  // namespace quorin::soak
