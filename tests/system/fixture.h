// Fixtures for tests that act as a host. A test uses the members of Host as its own:
//
//   TEST_F(SignedIn, RefusalIsPassedOn) {
//     pbx.script("OPERATE_PC_LOGOUT", Answer::reply("403"));
//     EXPECT_EQ(pbxapp_operate_pc_logput(), 403);
//   }
//
// Build them with quorin_system_test(name SOURCES ...), which links the shared library; or, to
// reach internals, with quorin_test(name SOURCES ... USES quorin_test_host quorin_pbxclient).
#pragma once

#include <gmock/gmock.h>

#include "tests/support/host.h"

namespace quorin::test {

using standin::Answer;
using standin::Company;

class StartedUp : public testing::Test, public Host {};

class SignedIn : public StartedUp {
 protected:
  // The login's own event and requests are not the test's business.
  void SetUp() override {
    ASSERT_EQ(sign_in(), 0);
    events.clear();
    pbx.forget();
  }
};

}  // namespace quorin::test
