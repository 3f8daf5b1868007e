/*
 * Swaps the resolver for a fake that knows one name and can be made to hang, then checks how
 * logins, single lookups and address probes behave with it. The fake runs inside the control
 * code's lookups while a test body watches and steers it, so the two share only atomics. The
 * fixture installs the fake and generous time limits. Cases about slow answers then call
 * stall_name_server() to shorten the limits, and the destructor waits until no lookup is left.
 */
#include "pbxclient/control/addresses.h"

#include <atomic>
#include <filesystem>
#include <future>

#include "pbxclient/control/connection.h"
#include "pbxclient/control/timing.h"
#include "runtime/text.h"
#include "tests/support/process.h"
#include "tests/support/restored.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;

std::atomic<int> lookups_begun = 0;
std::atomic<int> lookups_unanswered = 0;
std::atomic<bool> name_server_stalls = false;

// Counts itself in before it blocks, so a test can tell that a lookup is under way, and leaves
// lookups_unanswered only after the stall.
std::optional<std::string> fake_name_server(const std::string& host) {
  ++lookups_begun;
  ++lookups_unanswered;
  eventually([] { return !name_server_stalls; });
  --lookups_unanswered;
  if (host == "pbx.test") return "127.0.0.1";
  return std::nullopt;
}

// Put back once the Host has logged out.
struct ControlSettings {
  Restored<ControlTiming> timing_{control_timing};
  Restored<decltype(resolve_host)> name_server_{resolve_host};
};

// Bases are destroyed in reverse order, so ControlSettings must stay ahead of StartedUp for the
// resolver and timing to outlast the Host.
class Addresses : private ControlSettings, public StartedUp {
 protected:
  Addresses() {
    lookups_begun = 0;
    resolve_host = fake_name_server;
    // An hour for both keeps a slow machine from turning an ordinary lookup into a late one.
    control_timing.lookup_head_start = control_timing.lookup_limit = 1h;
  }
  // A lookup that outlived its case would count in the next, and could leave its result there.
  ~Addresses() override {
    // The stall must be lifted before the wait, or a blocked lookup would hold the count above
    // zero.
    name_server_stalls = false;
    EXPECT_TRUE(eventually([] { return lookups_unanswered == 0; }));
  }

  static void stall_name_server() {
    name_server_stalls = true;
    control_timing.lookup_head_start = 5ms;
    control_timing.lookup_limit = 20ms;
  }

  LoginInfo login_by_name() const {
    LoginInfo info = login_info();
    set_text(info.localip, "pbx.test");
    return info;
  }

  const std::string stored = databases + "/ipinfo.json";
  const std::string pending = databases + "/ipinfo.tmp";
};

TEST_F(Addresses, NameIsResolvedAndRemembered) {
  // A numeric address comes back as it is, without a lookup.
  EXPECT_EQ(pbxapp_get_ipaddr("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(lookups_begun, 0);

  const LoginInfo info = login_by_name();
  ASSERT_EQ(pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, &server_info, nullptr), 0);
  EXPECT_STREQ(server_info.serverip, "pbx.test");
  EXPECT_STREQ(server_info.realipaddr, "127.0.0.1");
  EXPECT_THAT(activeserver(), testing::FieldsAre("pbx.test", pbx.port()));

  // A failed lookup returns the name it was given and leaves the remembered entry for pbx.test as
  // it was.
  EXPECT_EQ(pbxapp_get_ipaddr("unknown.test"), "unknown.test");
  EXPECT_EQ(file_text(stored), R"({"hostname":"pbx.test","ip":"127.0.0.1","af":2})");
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST_F(Addresses, AnswerThatCameTooLateServesTheNextCallForThatName) {
  stall_name_server();
  put_file(stored, "not JSON");
  EXPECT_EQ(pbxapp_get_ipaddr("pbx.test"), "pbx.test");
  name_server_stalls = false;
  // The late answer has to be on disk before the stall resumes, or the last call below would have
  // nothing to find.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pending); }));

  name_server_stalls = true;
  EXPECT_EQ(pbxapp_get_ipaddr("other.test"), "other.test");
  // The name server is stalled again, so this address can only be the late answer. The call before
  // it shows that the answer is not handed out for another name.
  EXPECT_EQ(pbxapp_get_ipaddr("pbx.test"), "127.0.0.1");
}

TEST_F(Addresses, StalledLookupsLeaveWorkersForALogin) {
  stall_name_server();
  for (int i = 0; i < 25; ++i) pbxapp_get_ipaddr("other.test");
  EXPECT_EQ(sign_in(), 0);
  EXPECT_LE(lookups_begun, 4);
}

TEST_F(Addresses, LogoutWaitsForNoLookup) {
  name_server_stalls = true;
  // The lambda owns a copy of info, so the pointer passed to the login stays valid on the other
  // thread.
  auto login = std::async(std::launch::async, [info = login_by_name()] {
    return pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, nullptr, nullptr);
  });
  // Logging out before the lookup has begun would not test the wait. With limits of an hour, the
  // login can return 1 promptly only because the logout ended it.
  EXPECT_TRUE(eventually([] { return lookups_begun == 1; }));
  pbxapp_logout();
  EXPECT_EQ(login.get(), 1);
  EXPECT_THAT(sdk_log(), testing::HasSubstr("xx_threadpool_work_num==0"));
  EXPECT_EQ(pbx.connections_accepted(), 0);
}

TEST_F(Addresses, ProbeNamesTheAddressThatAnswersAndDisturbsNothing) {
  const auto probe = [](int mode, int order) {
    // The preset text exposes a call that reports success without writing an address, as order 2
    // does below.
    char out[64] = "untouched";
    return pbxapp_get_server_ip(mode, out, sizeof out, order) == 0 ? std::string(out) : "failed";
  };
  ASSERT_EQ(sign_in(), 0);
  pbxapp_init_login_info(nullptr, "pbx.test", pbx.port(), "127.0.0.1", pbx.port(), nullptr, "");
  // The second address and port are the LAN pair. With NETWORK_BOTH, order 0 prefers the first
  // pair and order 1 the LAN pair; a pair with port 0 is passed over for the other.
  EXPECT_EQ(probe(NETWORK_LAN, 0), "127.0.0.1");
  EXPECT_EQ(probe(NETWORK_BOTH, 0), "pbx.test");
  EXPECT_EQ(probe(NETWORK_BOTH, 1), "127.0.0.1");
  EXPECT_EQ(probe(NETWORK_BOTH, 2), "untouched");
  EXPECT_EQ(pbxapp_get_server_ip(NETWORK_LAN, nullptr, 64, 0), -1);

  pbxapp_init_login_info(nullptr, "pbx.test", 0, "127.0.0.1", pbx.port(), nullptr, "");
  EXPECT_EQ(probe(NETWORK_BOTH, 0), "127.0.0.1");
  pbxapp_init_login_info(nullptr, "pbx.test", 0, "", 0, nullptr, "");
  EXPECT_EQ(probe(NETWORK_BOTH, 1), "failed");

  settle();
  // The connection now holds the only share of the transport, whose threads go with it.
  pbx.stop();
  const int threads = thread_count();
  pbxapp_android_background();
  EXPECT_TRUE(eventually([&] { return thread_count() <= threads - 3; }));
}

}  // namespace
}  // namespace quorin::test
