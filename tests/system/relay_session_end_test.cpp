// What the tunnel of a session does when a login of the host's fails after ending that session,
// when the re-login gives up, and when the app goes to the background during the re-login.

#include "runtime/text.h"
#include "tests/system/relay_fixture.h"

namespace quorin::test {
namespace {

class RelaySessionEnd : public InTunnel {
 protected:
  int sign_in_by_relay_as(const char* user, const char* password) {
    LoginInfo info{};
    set_text(info.username, user);
    set_text(info.password, password);
    set_text(info.pbxidentify, kPbxIdentity);
    return pbxapp_login_by_user_input(&info, NETWORK_REMOTE, nullptr, &server_info, "qcs");
  }

  size_t relay_starts() const { return occurrences(sdk_log(), "QCS_DEBUG init qcs\n"); }
};

TEST_F(RelaySessionEnd, FailedLoginEndsTheTunnelOfTheSessionBeforeAndFreesTheSipPort) {
  pbx.edit([](Company& company) { company.accounts["1003"].default_password = true; });
  const struct {
    const char* what;
    std::function<int()> login;
    int result;
  } cases[] = {
      {"through the relay, refused",
       [&] { return sign_in_by_relay_as(standin::kOtherUser, "wrong"); }, 403},
      {"through the relay, with the default password",
       [&] { return sign_in_by_relay_as("1003", standin::kPassword); }, 409},
      {"direct, refused", [&] { return sign_in(standin::kOtherUser, "wrong"); }, 403},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    if (relay.tunnels().empty()) {
      ASSERT_EQ(sign_in_by_relay(), 0);
      ASSERT_TRUE(sip_flows());
    }
    EXPECT_EQ(each.login(), each.result);
    EXPECT_EQ(pbxapp_is_login(), 0);
    EXPECT_TRUE(relay_tasks_end());

    // Nor does the tunnel come back for nobody.
    const size_t starts = relay_starts();
    pbxapp_android_background();
    pbxapp_android_foreground();
    EXPECT_EQ(relay_starts(), starts);
  }
}

TEST_F(RelaySessionEnd, ReloginRefusedForGoodEndsTheTunnel) {
  pbx.script("LOGIN", Answer::refusal("403", "password mismatch errtimes:1"));
  pbxapp_network_changed(NETWORK_REMOTE);
  events.wait_for(EVENT_LOGIN_AUTH_FAILED);
  EXPECT_EQ(pbxapp_is_login(), 0);
  EXPECT_TRUE(relay_tasks_end());
}

TEST_F(RelaySessionEnd, BackgroundEndsTheReloginUnderWaySoThatNoTunnelOpensUntilTheForeground) {
  events.clear();
  const size_t ended = relogins_ended(*this);
  const size_t logins = pbx.count("LOGIN");
  pbx.script_once("LOGIN", Answer::usual().held());
  pbxapp_network_changed(NETWORK_REMOTE);
  pbx.wait_for("LOGIN", logins + 1);

  pbxapp_android_background();
  pbx.release();

  EXPECT_TRUE(relogin_ends(*this, ended));
  EXPECT_TRUE(relay_tasks_end());
  EXPECT_EQ(pbx.count("LOGIN"), logins + 1);
  EXPECT_EQ(events.count(EVENT_LOGIN_SUCCESS), 0u);

  pbxapp_android_foreground();
  events.wait_for(EVENT_LOGIN_SUCCESS);
  EXPECT_TRUE(sip_flows());
}

}  // namespace
}  // namespace quorin::test
