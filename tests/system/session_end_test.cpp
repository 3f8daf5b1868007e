// What a session leaves behind when a login of the host's fails after ending it, when the re-login
// gives up, and when the app goes to the background while the re-login is under way.
#include <functional>

#include "runtime/text.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

class SessionEnd : public SignedIn {
 protected:
  int by_input(const LoginInfo& info) {
    return pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, &server_info, "custom");
  }

  int auto_login() {
    LoginInfo info = login_info(standin::kUser, "");
    return pbxapp_pc_auto_login(&info, nullptr, nullptr, NETWORK_LAN, "custom");
  }
};

TEST_F(SessionEnd, OnlyALoginThatSucceedsLeavesAnybodySignedInOnceItHasEndedTheConnection) {
  pbx.edit([](Company& company) { company.accounts["1003"].default_password = true; });
  const struct {
    const char* what;
    std::function<int()> login;
    int result;
    int signed_in;
  } cases[] = {
      {"another user, refused", [&] { return sign_in(standin::kOtherUser, "wrong"); }, 403, 0},
      {"a user who must change the default password", [&] { return sign_in("1003"); }, 409, 0},
      {"by a QR code that is unknown",
       [&] {
         const LoginInfo info = login_info(standin::kUser, "not a code");
         return pbxapp_login_by_qrcode(&info, NETWORK_LAN, nullptr, 0);
       },
       403, 0},
      {"from the cache, refused",
       [&] {
         pbx.script_once("LOGIN", Answer::reply("403"));
         LoginInfo info = login_info(standin::kUser, "");
         return pbxapp_login_sync_with_cache_info(&info, nullptr, nullptr, NETWORK_LAN, "custom");
       },
       403, 0},
      {"automatically, refused at both tries",
       [&] {
         pbx.script_once("LOGIN", Answer::reply("500"));
         pbx.script_once("LOGIN", Answer::reply("403"));
         return auto_login();
       },
       403, 0},
      {"automatically, refused at the first try only",
       [&] {
         pbx.script_once("LOGIN", Answer::reply("403"));
         return auto_login();
       },
       0, 1},
      {"another user, accepted", [&] { return sign_in(standin::kOtherUser); }, 0, 1},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    ASSERT_EQ(sign_in(), 0);
    EXPECT_EQ(each.login(), each.result);
    EXPECT_EQ(pbxapp_is_login(), each.signed_in);
  }
  EXPECT_STREQ(events.all().back().as<ServerInfo>().username, standin::kOtherUser);
}

TEST_F(SessionEnd, ReloginOfTheSessionBeforeEndsWithIt) {
  const size_t ended = relogins_ended(*this);
  pbx.script_once("LOGIN", Answer::reply("500"));
  pbxapp_network_changed(NETWORK_LAN);
  ASSERT_TRUE(eventually([&] { return contains(sdk_log(), "millisecond to re-login.."); }));

  EXPECT_EQ(sign_in(standin::kOtherUser, "wrong"), 403);

  EXPECT_TRUE(relogin_ends(*this, ended));
  EXPECT_EQ(pbxapp_is_login(), 0);
  EXPECT_EQ(pbx.count("LOGIN"), 2u);
  EXPECT_THAT(events.ids(), testing::IsEmpty());
}

// The switch keeps its own rule: the account before is signed in again.
TEST_F(SessionEnd, FailedSwitchOfAccountsSignsTheOneBeforeInAgain) {
  const LoginInfo info = login_info(standin::kOtherUser, "wrong");
  EXPECT_EQ(pbxapp_login_by_other_account(&info, NETWORK_LAN, nullptr, 0), 403);
  EXPECT_EQ(pbxapp_is_login(), 1);
  EXPECT_STREQ(events.wait_for(EVENT_LOGIN_SUCCESS).as<ServerInfo>().username, standin::kUser);
}

TEST_F(SessionEnd, LoginThatEndsNoConnectionLeavesTheSessionAsItWas) {
  // A PBX that sends no password for a QR code leaves none stored.
  ServerInfo accepted{};
  set_text(accepted.username, standin::kUser);
  set_text(accepted.sn, standin::kSerialNumber);
  pbx.script_once("LOGIN", Answer::reply("200", standin::xml(accepted)));
  const LoginInfo code = login_info(standin::kUser, standin::kQrCodeId);
  ASSERT_EQ(pbxapp_login_by_qrcode(&code, NETWORK_LAN, nullptr, 0), 0);
  ASSERT_EQ(pbxapp_passwd_is_null(), 1);

  EXPECT_EQ(sign_in(standin::kOtherUser, ""), -101);
  LoginInfo nowhere = login_info(standin::kOtherUser);
  nowhere.localport = 0;
  EXPECT_EQ(by_input(nowhere), 1);

  EXPECT_EQ(pbxapp_is_login(), 1);
  EXPECT_EQ(pbx.connections_accepted(), 2);
  settle();
}

TEST_F(SessionEnd, ReloginThatIsRefusedForGoodLeavesNobodySignedIn) {
  const struct {
    Answer refusal;
    int event;
  } cases[] = {
      {Answer::refusal("403", "password mismatch errtimes:1"), EVENT_LOGIN_AUTH_FAILED},
      // Of the events that are dropped while nobody is signed in, but it tells why.
      {Answer::refusal("404", "login mode change"), EVENT_LOGIN_MODE_CHANGED},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.event);
    ASSERT_EQ(sign_in(), 0);
    events.clear();
    pbx.script_once("LOGIN", each.refusal);
    pbxapp_network_changed(NETWORK_LAN);
    events.wait_for(each.event);
    EXPECT_EQ(pbxapp_is_login(), 0);
    EXPECT_EQ(pbxapp_passwd_is_null(), 0);
  }
}

// The re-login is under way in two ways: waiting for the PBX's answer, and waiting to try again.
TEST_F(SessionEnd, BackgroundEndsTheReloginUnderWayUntilTheForeground) {
  for (const bool answering : {true, false}) {
    SCOPED_TRACE(answering ? "waiting for the answer" : "waiting to try again");
    const size_t ended = relogins_ended(*this);
    if (answering) {
      pbx.script_once("LOGIN", Answer::usual().held());
      pbxapp_network_changed(NETWORK_LAN);
      pbx.wait_for("LOGIN");
    } else {
      const size_t waits = occurrences(sdk_log(), "millisecond to re-login..");
      pbx.stop();
      pbxapp_network_changed(NETWORK_LAN);
      ASSERT_TRUE(
          eventually([&] { return occurrences(sdk_log(), "millisecond to re-login..") > waits; }));
    }
    const size_t logins = pbx.count("LOGIN");

    EXPECT_EQ(pbxapp_android_background(), 0);
    if (answering) {
      pbx.release();
    } else {
      pbx.start();
    }

    EXPECT_TRUE(relogin_ends(*this, ended));
    EXPECT_EQ(pbx.count("LOGIN"), logins);
    EXPECT_EQ(events.count(EVENT_LOGIN_SUCCESS), 0u);
    EXPECT_TRUE(eventually([&] { return pbx.connections_open() == 0; }));
    EXPECT_EQ(pbxapp_is_login(), 1);

    EXPECT_EQ(pbxapp_android_foreground(), 0);
    events.wait_for(EVENT_LOGIN_SUCCESS);
    EXPECT_EQ(pbx.count("LOGIN"), logins + 1);
    events.clear();
    pbx.forget();
  }
}

}  // namespace
}  // namespace quorin::test
