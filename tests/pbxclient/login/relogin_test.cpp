// Staying signed in, with the intervals shortened.
#include "pbxclient/login/relogin.h"

#include <future>

#include "pbxclient/control/timing.h"
#include "pbxclient/login/life_cycle.h"
#include "runtime/text.h"
#include "session/guards.h"
#include "tests/support/process.h"
#include "tests/support/restored.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::FieldsAre;

ReloginPlan::Step fail(ReloginPlan& plan, int result) {
  plan.begin_attempt();
  return plan.after_attempt(result);
}

TEST(ReloginPlan, WaitsGrowToThreeMinutesInCyclesOfTen) {
  ReloginPlan plan;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    EXPECT_EQ(plan.begin_attempt(), attempt % 10 == 0);
    const ReloginPlan::Step step = plan.after_attempt(attempt % 2 == 0 ? 1 : 413);
    EXPECT_EQ(step.wait, std::min(attempt * 2000ms, 180'000ms));
    EXPECT_EQ(step.event == EVENT_RELOGIN_FAILED, attempt % 10 == 2);
  }
}

TEST(ReloginPlan, SecondAttemptWarnsEvenOfAStopCode) {
  ReloginPlan plan;
  fail(plan, -3);
  EXPECT_THAT(fail(plan, 403), FieldsAre(EVENT_RELOGIN_FAILED, 4000ms));
  EXPECT_THAT(fail(plan, 403), FieldsAre(EVENT_LOGIN_AUTH_FAILED, std::nullopt));
}

TEST(ReloginPlan, KeyFailureAndMissingNetworkStartTheCycleAnew) {
  ReloginPlan plan;
  fail(plan, 1);
  EXPECT_THAT(fail(plan, -5), FieldsAre(std::nullopt, 500ms));
  EXPECT_THAT(fail(plan, -6), FieldsAre(std::nullopt, 500ms));
  EXPECT_THAT(fail(plan, 1), FieldsAre(std::nullopt, 2500ms));
  EXPECT_EQ(plan.wait_for_network(), 2000ms);
  EXPECT_EQ(plan.wait_for_network(), 4000ms);
  EXPECT_THAT(fail(plan, 1), FieldsAre(std::nullopt, 4500ms));
  EXPECT_THAT(fail(plan, 409), FieldsAre(std::nullopt, std::nullopt));
}

TEST(Background, TunnelIsTrustedForTwoMinutes) {
  EXPECT_FALSE(tunnel_is_stale(1000, 1120));
  EXPECT_TRUE(tunnel_is_stale(1000, 1121));
  EXPECT_TRUE(tunnel_is_stale(1000, 999));
}

// Put back once the Host has logged out.
struct UpkeepTiming {
  Restored<LoginTiming> login_{login_timing};
  Restored<ControlTiming> control_{control_timing};
};

class Upkeep : private UpkeepTiming, public StartedUp {
 protected:
  static void hurry_heartbeats() {
    login_timing.first_heartbeat = login_timing.heartbeat_after_reply = 10ms;
    login_timing.heartbeat_after_miss = 10ms;
    control_timing.reply_timeout = 500ms;
  }

  static void hurry_relogin() {
    login_timing.relogin_first_wait = login_timing.relogin_wait_after_key_failure = 10ms;
    login_timing.relogin_wait_step = 1ms;
  }

  static bool relogin_ends() {
    return eventually([] { return thread_vars_get(reloginthread()) == 0; });
  }

  bool log_shows(std::string_view text) const {
    return eventually([&] { return contains(sdk_log(), text); });
  }
};

TEST_F(Upkeep, OnlyThreeMissedHeartbeatsInARowEndInANewLogin) {
  hurry_heartbeats();
  // A refusal is an answer too.
  for (const bool answered : {false, false, true, false, false, false}) {
    pbx.script_once("HEARTBEAT", answered ? Answer::reply("500") : Answer::silence());
  }
  ASSERT_EQ(sign_in(), 0);
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);

  EXPECT_EQ(pbx.wait_for("HEARTBEAT", 6).connection, 1);
  EXPECT_EQ(pbx.wait_for("HEARTBEAT", 7).connection, 2);
  const auto login = pbx.wait_for("LOGIN", 2).record<LoginData>();
  EXPECT_STREQ(login.loginmethod, "cache");
  EXPECT_STREQ(login.logintype, "md5");
}

TEST_F(Upkeep, RestartedPbxEndsInANewLoginUnderItsNewKey) {
  hurry_heartbeats();
  hurry_relogin();
  ASSERT_EQ(sign_in(), 0);
  const std::string old_key = file_text(storage / "public.key");
  pbx.restart();
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  EXPECT_NE(file_text(storage / "public.key"), old_key);
  pbx.notify(2010);
  events.wait_for(2010);
}

TEST_F(Upkeep, DefaultPasswordKeepsTheConnectionAliveWithoutSigningIn) {
  hurry_heartbeats();
  pbx.edit([](Company& company) { company.accounts[standin::kUser].default_password = true; });
  EXPECT_EQ(sign_in(), 409);
  EXPECT_STREQ(server_info.username, standin::kUser);
  pbx.wait_for("HEARTBEAT", 2);
  EXPECT_EQ(pbxapp_is_login(), 0);
  EXPECT_EQ(events.count(), 0u);
}

TEST_F(Upkeep, EachStopCodeEndsTheReloginWithItsEvent) {
  const std::tuple<const char*, const char*, int> refusals[] = {
      {"401", "", 1006}, {"403", "", 1006}, {"403", "login locked", 1009},
      {"404", "", 1011}, {"405", "", 1008}, {"404", "login mode change", 2024},
      {"411", "", 4001}, {"412", "", 4002}};
  for (const auto& [status, reason, event] : refusals) {
    // The re-login that gives up leaves nobody signed in.
    pbx.script("LOGIN", Answer::usual());
    ASSERT_EQ(sign_in(), 0);
    events.clear();
    pbx.forget();
    pbx.script("LOGIN", Answer::refusal(status, reason));
    pbxapp_network_changed(NETWORK_LAN);
    events.wait_for(event);
    ASSERT_TRUE(relogin_ends());
    EXPECT_THAT(events.ids(), ElementsAre(event)) << status;
    EXPECT_EQ(pbx.count("LOGIN"), 1u);
    EXPECT_EQ(pbxapp_is_login(), 0) << status;
  }
}

TEST_F(Upkeep, ReloginWithoutAStoredPasswordSaysSo) {
  EXPECT_EQ(pbxapp_login_asyn_with_cache_info(NETWORK_LAN), 0);
  events.wait_for(EVENT_PASSWORD_NULL);
  ASSERT_TRUE(relogin_ends());
  EXPECT_THAT(events.ids(), ElementsAre(EVENT_PASSWORD_NULL));
}

TEST_F(Upkeep, ReloginWaitsForANetworkAndOutlastsFailures) {
  hurry_relogin();
  ASSERT_EQ(sign_in(), 0);
  for (int i = 0; i < 3; ++i) pbx.script_once("LOGIN", Answer::reply("500"));
  pbxapp_network_changed(NETWORK_NONE);
  ASSERT_TRUE(log_shows("current is not network. wait 12 millisecond to continue check.."));
  EXPECT_EQ(pbx.connections_accepted(), 1);

  pbxapp_network_changed(NETWORK_LAN);
  ASSERT_TRUE(relogin_ends());
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  EXPECT_THAT(events.ids(), ElementsAre(1002, 1001, 1002));
  EXPECT_EQ(pbx.count("LOGIN"), 5u);
}

TEST_F(Upkeep, LogoutWakesASleepingReloginAndAdmitsTheNext) {
  login_timing.relogin_first_wait = 1h;
  ASSERT_EQ(sign_in(), 0);
  pbx.script_once("LOGIN", Answer::reply("500"));
  pbxapp_network_changed(NETWORK_LAN);
  ASSERT_TRUE(log_shows("login failed. wait 3600000 millisecond to re-login.."));
  pbxapp_logout();
  EXPECT_THAT(sdk_log(), testing::HasSubstr("relogin thread exit because exit flag."));

  // While the user is logged out this starts nothing, and so can't stand in the way of the next.
  pbxapp_network_changed(NETWORK_LAN);
  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  EXPECT_EQ(pbx.count("LOGIN"), 3u);
}

TEST_F(Upkeep, LogoutDuringTheSecondAttemptRaisesNoWarning) {
  hurry_relogin();
  ASSERT_EQ(sign_in(), 0);
  pbx.script_once("LOGIN", Answer::reply("500"));
  pbx.script_once("LOGIN", Answer::silence());
  pbxapp_network_changed(NETWORK_LAN);
  pbx.wait_for("LOGIN", 3);
  pbxapp_logout();
  ASSERT_TRUE(log_shows("relogin thread end"));
  EXPECT_THAT(events.ids(), ElementsAre(EVENT_LOGIN_SUCCESS));
}

TEST_F(Upkeep, SilenceFailsEachStepOfALoginWithItsOwnCode) {
  control_timing.login_step_timeout = 700ms;
  for (const auto& [method, result] :
       {std::pair{"PUBLICKEY", -5}, {"EXCHANGEAESKEY", -6}, {"LOGIN", -3}}) {
    pbx.script_once(method, Answer::silence());
    EXPECT_EQ(sign_in(), result);
  }
}

TEST_F(Upkeep, AutoLoginTriesTwiceUnlessALogoutComesBetween) {
  const auto auto_login = [this] {
    LoginInfo info = login_info(standin::kUser, "");
    return pbxapp_pc_auto_login(&info, nullptr, nullptr, NETWORK_LAN, "custom");
  };
  pbxapp_init_login_info(nullptr, "", 0, "", 0, standin::kUser, standin::kPassword);
  login_timing.auto_login_retry = 10ms;
  pbx.script_once("LOGIN", Answer::reply("500"));
  EXPECT_EQ(auto_login(), 0);
  EXPECT_STREQ(pbx.wait_for("LOGIN", 2).record<LoginData>().loginmethod, "manual");

  login_timing.auto_login_retry = 1h;
  pbx.script_once("LOGIN", Answer::reply("501"));
  auto login = std::async(std::launch::async, auto_login);
  EXPECT_TRUE(log_shows("Login failed status:501"));
  pbxapp_logout();
  EXPECT_EQ(login.get(), 1);
  EXPECT_EQ(pbx.count("LOGIN"), 3u);
}

}  // namespace
}  // namespace quorin::test
