/*
 * Exercises the handling of failed SIP registrations, first as plain functions and then end to end
 * against a scripted PBX. A report to pbxapp_check_register may start a check in the task pool,
 * which asks the PBX for the account by GET_SIPEXT_INFO, writes a changed one to the session,
 * waits for sip_change_delay and then raises EVENT_SIPPASSWORD_CHANGED. In the fixture, pbx_has
 * scripts the PBX's answer and must come before fail_to_register, which runs one check to its end.
 */
#include "pbxclient/login/watchdog.h"

#include <chrono>
#include <string>

#include "pbxclient/login/timing.h"
#include "runtime/text.h"
#include "session/session.h"
#include "session/tasks.h"
#include "tests/support/process.h"
#include "tests/support/restored.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

// A 403 counts when two seconds have passed since the last counted one: 0, 2 and 4 make three, so
// 4 gives -2, while 5 is too close to 4 and starts no check. The 408 neither starts a check nor
// breaks the run. A 200 clears the count but not the time: 7 is still too close to 6, and it takes
// 8, 10 and 12 to reach the next -2.
TEST(RegistrationCount, ThirdFailureInARowIsSingledOut) {
  const struct {
    int64_t second;
    int code;
    int result;
    bool start_check;
  } reports[] = {
      {0, 403, -1, true},  {0, 403, -1, false}, {1, 408, -1, false}, {2, 403, -1, true},
      {4, 403, -2, true},  {5, 403, -1, false}, {6, 403, -1, true},  {6, 200, 0, false},
      {7, 403, -1, false}, {8, 403, -1, true},  {10, 403, -1, true}, {12, 403, -2, true},
  };
  RegisterInfo info;
  for (const auto& [second, code, result, start_check] : reports) {
    const RegisterVerdict verdict = count_registration(info, code, second);
    EXPECT_EQ(verdict.result, result) << second;
    EXPECT_EQ(verdict.start_check, start_check) << second;
  }
}

TEST(SipAccount, DiffersInWhatTheStackRegistersWith) {
  const ServerInfo server{.username = "u",
                          .registername = "r",
                          .transport = "1",
                          .srtp = "no",
                          .sipport = "5060",
                          .sippasswd = "p",
                          .sipmappingport = "7"};
  // The mapping port is 8 here and 7 on the server, which must not count as a difference.
  const SipExtensionInfo same{"u", "r", "1", "no", "p", "5060", "8", "10.0.0.2"};
  EXPECT_FALSE(sip_account_differs(server, same));

  SipExtensionInfo other{};
  for (char* member :
       {other.name, other.registername, other.transport, other.srtp, other.password, other.port}) {
    // Assigning the contents leaves the arrays where they are, so the pointers in the list stay
    // valid and each round differs in one member, such as "x060" for "5060".
    other = same;
    member[0] = 'x';
    EXPECT_TRUE(sip_account_differs(server, other)) << member;
  }
}

// Put back once the Host has logged out.
struct WatchdogSettings {
  Restored<LoginTiming> timing_{login_timing};
  Restored<std::atomic<int>> network_{gnetworksimultaneous};
};

// The order of the bases matters: the settings are saved before SignedIn is built and restored
// after it is destroyed.
class Watchdog : private WatchdogSettings, public SignedIn {
 protected:
  Watchdog() {
    login_timing.sip_change_delay = std::chrono::milliseconds(100);
    pbx.edit([](Company& company) {
      set_text(company.server_info.transport, "1");
      set_text(company.server_info.srtp, "no");
      set_text(company.server_info.sipport, "5060");
      set_text(company.server_info.showprivacypolicy, "yes");
    });
  }

  // The transport is left out, and so counts as "1".
  void pbx_has(const std::string& registername, const std::string& password) {
    pbx.script(
        "GET_SIPEXT_INFO",
        Answer::reply("200", "<SipExtensionInfo><name>1001</name><registername>" + registername +
                                 "</registername><srtp>no</srtp><password>" + password +
                                 "</password><port>5060</port>"
                                 "<sipmappingport>6060</sipmappingport></SipExtensionInfo>"));
  }

  // Reports a failure, and returns once any check that this started has ended.
  void fail_to_register(const char* status = "register") {
    const auto busy = [] { return wait_for_idle_pool(std::chrono::milliseconds(0)); };
    // Other tasks may be in the pool, so the wait below is for a return to this number and not for
    // zero.
    const int before = busy();
    // Without the reset, a second report within two seconds would start no check.
    reset_register_watchdog();
    EXPECT_EQ(pbxapp_check_register(status, 403), -1);
    ASSERT_TRUE(eventually([&] { return busy() <= before; }));
  }
};

TEST_F(Watchdog, ChangedAccountIsTakenOverAndAnnouncedAfterADelay) {
  pbx_has("", "n3w-Secret");
  fail_to_register();

  const auto server = events.wait_for(EVENT_SIPPASSWORD_CHANGED).as<ServerInfo>();
  EXPECT_GE(std::chrono::steady_clock::now() - pbx.wait_for("GET_SIPEXT_INFO").time,
            login_timing.sip_change_delay);
  EXPECT_STREQ(server.sippasswd, "n3w-Secret");
  // The PBX gave an empty registername, so the name stands in for it.
  EXPECT_STREQ(server.registername, "1001");
  EXPECT_STREQ(server.transport, "1");
  EXPECT_STREQ(server.sipmappingport, "6060");
  // The fixture set this to "yes" on the PBX; the announcement does not carry it.
  EXPECT_STREQ(server.showprivacypolicy, "");
  EXPECT_STREQ(server.sn, standin::kSerialNumber);
  EXPECT_STREQ(session().copy().srvinfo.sippasswd, "n3w-Secret");
  EXPECT_THAT(sdk_log(), testing::Not(testing::HasSubstr("n3w-Secret")));
}

TEST_F(Watchdog, LogoutEndsACheckThatIsAboutToAnnounce) {
  login_timing.sip_change_delay = std::chrono::hours(1);
  pbx_has("", "n3w-Secret");
  pbxapp_check_register("register", 403);
  // The session is written before the delay begins, so the new password shows that the check has
  // got as far as its hour-long wait. Only the logout can end that within the 20 seconds below.
  ASSERT_TRUE(eventually([] { return session().copy().srvinfo.sippasswd[0] == 'n'; }));

  pbxapp_logout();
  EXPECT_EQ(wait_for_idle_pool(std::chrono::seconds(20)), 0);
  EXPECT_EQ(events.count(EVENT_SIPPASSWORD_CHANGED), 0U);
}

TEST_F(Watchdog, UnchangedOrUnknownAccountRaisesNothing) {
  pbx_has(server_info.registername, standin::kSipPassword);
  fail_to_register();
  pbx.script("GET_SIPEXT_INFO", Answer::reply("500"));
  fail_to_register();

  // Two requests prove that both checks ran; without them, the absence of events would mean
  // nothing.
  EXPECT_EQ(pbx.count("GET_SIPEXT_INFO"), 2U);
  EXPECT_EQ(events.count(), 0U);
}

TEST_F(Watchdog, PbxIsNotAskedWithoutAFailureOrWithoutANetwork) {
  EXPECT_EQ(pbxapp_check_register("register", 200), 0);
  EXPECT_EQ(pbxapp_check_register("unregister", 200), -1);
  fail_to_register("unregister");
  fail_to_register(nullptr);
  gnetworksimultaneous = NETWORK_NONE;
  fail_to_register();

  EXPECT_EQ(pbx.count("GET_SIPEXT_INFO"), 0U);
}

}  // namespace
}  // namespace quorin::test
