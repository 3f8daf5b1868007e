#include "session/events.h"

#include <gmock/gmock.h>

#include <quorin/utils.h>

#include "tests/support/restored.h"

namespace quorin {
namespace {

// The callback and the mark of a logout belong to the process: each case puts them back.
class Events : public testing::Test {
 protected:
  ~Events() override { pbxapp_set_callback(nullptr); }

  test::Restored<std::atomic<int>> logout_status_{g_logout_status};
};

TEST_F(Events, OnlyRefusalsAndNoticesPassWhileLoggedOut) {
  static std::vector<int> seen;
  seen.clear();
  pbxapp_set_callback([](EventData* event) { return seen.emplace_back(event->eventid); });
  for (int id = 0; id < 5000; ++id) pbxapp_add_event(id, utils_malloc(8), 8, nullptr);
  EXPECT_THAT(seen, testing::ElementsAre(1001, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 2031, 2032,
                                         4001, 4002, 4003));
}

TEST_F(Events, CallbackThatThrowsHarmsNobody) {
  static int calls;
  calls = 0;
  g_logout_status = 0;
  pbxapp_set_callback([](EventData*) -> int { throw ++calls; });
  EXPECT_EQ(pbxapp_add_event(2001, utils_malloc(72), 72, nullptr), 0);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quorin
