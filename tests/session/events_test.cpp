#include "session/events.h"

#include <gmock/gmock.h>

#include <quorin/utils.h>

namespace quorin {
namespace {

TEST(Events, OnlyRefusalsAndNoticesPassWhileLoggedOut) {
  static std::vector<int> seen;
  pbxapp_set_callback([](EventData* event) { return seen.emplace_back(event->eventid); });
  for (int id = 0; id < 5000; ++id) pbxapp_add_event(id, utils_malloc(8), 8, nullptr);
  EXPECT_THAT(seen, testing::ElementsAre(1001, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 2031, 2032,
                                         4001, 4002, 4003));
}

TEST(Events, CallbackThatThrowsHarmsNobody) {
  static int calls = 0;
  g_logout_status = 0;
  pbxapp_set_callback([](EventData*) -> int { throw ++calls; });
  EXPECT_EQ(pbxapp_add_event(2001, utils_malloc(72), 72, nullptr), 0);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quorin
