// Finding a PBX through the relay's directory, and signing in to it.

#include <filesystem>
#include <future>
#include <regex>

#include "runtime/http.h"
#include "runtime/md5.h"
#include "runtime/text.h"
#include "standin/keys.h"
#include "tests/system/relay_fixture.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

using RelayLogin = BehindRelay;

TEST_F(RelayLogin, GoesByWayOfTheDirectoryAndPointsTheSipStackAtTheTunnel) {
  ASSERT_EQ(sign_in_by_relay(), 0);

  const auto asked = relay.seen().directory;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].signed_well);
  EXPECT_FALSE(asked[0].test_endpoint);
  EXPECT_EQ(asked[0].identity, kPbxIdentity);
  EXPECT_EQ(asked[0].device, kDeviceMark);
  EXPECT_STREQ(pbx.wait_for("LOGIN").record<LoginData>().qcslogin, "yes");

  EXPECT_STREQ(server_info.qcslogin, "yes");
  EXPECT_STREQ(server_info.registerip, "127.0.0.1");
  EXPECT_STREQ(server_info.registerport, "3333");
  EXPECT_STREQ(server_info.transport, "1");
  EXPECT_STREQ(events.wait_for(EVENT_LOGIN_SUCCESS).as<ServerInfo>().registerport, "3333");
  EXPECT_STREQ(Result<char>(pbxapp_check_network_connectivity()).get(), "https://127.0.0.1:11004");

  EXPECT_TRUE(sip_flows());
  EXPECT_THAT(relay.tunnels(), ElementsAre(standin::kSerialNumber));
}

TEST_F(RelayLogin, BetaIdentityAsksTheTestEndpoint) {
  ASSERT_EQ(sign_in_by_relay(std::string(kPbxIdentity) + ";beta"), 0);

  const auto asked = relay.seen().directory;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].test_endpoint);
  EXPECT_EQ(asked[0].identity, kPbxIdentity);
}

TEST_F(RelayLogin, HotStandbySwitchLeadsToTheActivePbx) {
  standin::Pbx standby;
  standby.edit([](Company& company) { set_text(company.server_info.sn, "STANDBY00002"); });
  const UdpPeer standby_sip;
  relay.add_pbx("STANDBY00002", {.udt_port = standby.port(), .sip_port = standby_sip.port()});
  relay.script([](RelayScript& script) { script.active_identity = "STANDBY00002"; });

  ASSERT_EQ(sign_in_by_relay(), 0);

  EXPECT_STREQ(server_info.sn, "STANDBY00002");
  EXPECT_EQ(pbx.connections_accepted(), 0);
  EXPECT_TRUE(sip_flows(standby_sip));
  pbxapp_logout();
}

TEST_F(RelayLogin, DirectorysRefusalsGiveTheirCodesAndReachNoPbx) {
  EXPECT_EQ(sign_in_by_relay("nobody-knows-it"), 413);
  relay.script([](RelayScript& script) { script.expire = 1; });
  EXPECT_EQ(sign_in_by_relay(), 412);
  relay.script([](RelayScript& script) { script.expire = 2; });
  EXPECT_EQ(sign_in_by_relay(), 413);
  relay.script([](RelayScript& script) { script.directory.text = R"({"code":500})"; });
  EXPECT_EQ(sign_in_by_relay(), 1);

  EXPECT_EQ(pbx.connections_accepted(), 0);
  EXPECT_FALSE(pbxapp_is_login());
}

TEST_F(RelayLogin, LogoutBreaksOffTheRequestToTheDirectory) {
  relay.script([](RelayScript& script) { script.directory.manner = script.directory.kStaySilent; });
  auto login = std::async(std::launch::async, [&] { return sign_in_by_relay(); });
  EXPECT_TRUE(eventually([&] { return relay.seen().directory.size() == 1; }));

  pbxapp_logout();

  EXPECT_EQ(login.get(), 1);
  EXPECT_THAT(sdk_log(), HasSubstr("curl_get_error. res=42"));  // aborted, not timed out
  EXPECT_EQ(relay.seen().directory.size(), 1u);
  EXPECT_EQ(pbx.connections_accepted(), 0);
}

TEST_F(RelayLogin, CachedLoginKeepsTheRelayUnlessToldToForgetIt) {
  ASSERT_EQ(sign_in_by_relay(), 0);
  LoginInfo info{.username = "1001", .cachetype = "sdkcache"};
  set_text(info.pbxidentify, standin::kSerialNumber);
  for (const int reset : {0, 1}) {
    info.resetrelay = reset;
    EXPECT_EQ(pbxapp_login_sync_with_cache_info(&info, nullptr, nullptr, NETWORK_REMOTE, "qcs"), 0);
    EXPECT_EQ(relay.seen().directory.size(), 1u + reset);
  }
}

size_t occurrences(std::string_view text, std::string_view piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != text.npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// What a logout leaves of a relay user: the PBX by its name at the relay and the way to it, and
// nothing of the relay itself, which is asked for again. The AES key is the PBX's, and new each
// time.
std::string logged_out_relay_user(const std::string& storage) {
  const std::string saved = saved_login(storage);
  const std::string json = saved.substr(0, saved.rfind('}') + 1);
  return std::regex_replace(json, std::regex(R"("aeskey":"[0-9a-f]{16}")"), R"("aeskey":"KEY")");
}

TEST_F(RelayLogin, CachedLoginAfterALogoutAsksTheDirectoryAgainAndGoesThroughTheRelay) {
  ASSERT_EQ(sign_in_by_relay(), 0);
  pbxapp_logout();
  ASSERT_TRUE(relay_tasks_end());

  EXPECT_EQ(
      logged_out_relay_user(storage.path()),
      format(R"({"username":"1001","password":"%s","loginflag":1,"aeskey":"KEY",)"
             R"("localip":"","localport":0,"publicip":"","publicport":0,"qcsip":"",)"
             R"("pbxidentify":"%s","sipport":0,"ctlport":0,"udtport":0,"qcslocalip":"",)"
             R"("qcslocalport":0,"qcsbeta":0,"loginmode":"","servertimezone":"%s",)"
             R"("extension":"1001"})",
             md5_hex(standin::kPassword).c_str(), standin::kSerialNumber, server_info.timezone));
  // Logged out, there is no relay to point the host at or to start the tunnel to.
  const auto starts = [&] { return occurrences(sdk_log(), "QCS_DEBUG init qcs\n"); };
  const size_t started = starts();
  ASSERT_EQ(started, 1u);
  pbxapp_android_foreground();
  EXPECT_EQ(starts(), started);
  EXPECT_EQ(Result<char>(pbxapp_check_network_connectivity()), nullptr);

  pbxapp_login_asyn_with_cache_info(NETWORK_REMOTE);
  events.wait_for(EVENT_LOGIN_SUCCESS, 2, 10s);
  const auto asked = relay.seen().directory;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].identity, standin::kSerialNumber);
  EXPECT_STREQ(pbx.wait_for("LOGIN", 2).record<LoginData>().qcslogin, "yes");
  EXPECT_TRUE(sip_flows());
}

// A host with a storage folder for each user: log out, move, start up, and later come back.
TEST_F(RelayLogin, RelayUsersFolderLeftAndComeBackToSignsInThroughTheRelayAgain) {
  const ScratchDir second;
  std::filesystem::create_directory(second / "databases");
  const auto move_to = [](const std::string& path) {
    pbxapp_logout();
    pbxapp_set_storage_path(path.c_str());
    const AppInfo app = app_info();
    return pbxapp_init_app_info(&app, nullptr);
  };
  ASSERT_EQ(sign_in_by_relay(), 0);
  ASSERT_EQ(move_to(second.path()), 0);
  ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  ASSERT_EQ(move_to(storage.path()), 0);

  pbxapp_login_asyn_with_cache_info(NETWORK_REMOTE);
  events.wait_for(EVENT_LOGIN_SUCCESS, 3, 10s);
  EXPECT_STREQ(pbx.wait_for("LOGIN", 3).record<LoginData>().username, standin::kUser);
  EXPECT_EQ(relay.seen().directory.size(), 2u);
  EXPECT_TRUE(sip_flows());
}

// A login that the PBX answers 409 leaves the tunnel mode of the relay user before in place. The
// logout must not take that for this user's way to the PBX.
TEST_F(RelayLogin, DirectUserAfterARelayUserSignsInStraightToThePbxAgainAfterALogout) {
  ASSERT_EQ(sign_in_by_relay(), 0);
  pbxapp_logout();
  pbx.edit([](Company& company) { set_text(company.server_info.defpassword, "yes"); });
  LoginInfo info = login_info(standin::kOtherUser);
  set_text(info.publicip, standin::kLoopback);
  info.publicport = pbx.port();
  ASSERT_EQ(pbxapp_login_by_user_input(&info, NETWORK_REMOTE, nullptr, nullptr, "custom"), 409);
  pbxapp_logout();
  ASSERT_EQ(pbx.connections_accepted(), 2);

  pbxapp_login_asyn_with_cache_info(NETWORK_REMOTE);
  EXPECT_STREQ(pbx.wait_for("LOGIN", 3).record<LoginData>().username, standin::kOtherUser);
  EXPECT_EQ(pbx.connections_accepted(), 3);
  EXPECT_EQ(relay.seen().directory.size(), 1u);
}

TEST_F(RelayLogin, DomainIsReachedOnItsFixedPortWithoutDirectoryOrTunnel) {
  standin::Relay domain({.directory = false, .ports = {.udt = 8111}});
  domain.add_pbx(standin::kLoopback, {.udt_port = pbx.port()});

  ASSERT_EQ(sign_in_by_relay(standin::kLoopback), 0);

  EXPECT_STREQ(pbx.wait_for("LOGIN").record<LoginData>().qcslogin, "yes");
  EXPECT_STREQ(server_info.registerport, server_info.sipmappingport);
  EXPECT_THAT(relay.seen().directory, testing::IsEmpty());
  EXPECT_EQ(udp_sockets_on(kLocalSipPort), 0);
  pbxapp_logout();
}

TEST_F(RelayLogin, DirectoryWithAnUntrustedCertificateIsToldNothing) {
  relay.script([](RelayScript& script) { script.trusted_certificate = false; });

  EXPECT_EQ(sign_in_by_relay(), 1);

  EXPECT_THAT(sdk_log(), HasSubstr("curl_get_error. res=60"));  // the peer's certificate
  EXPECT_THAT(relay.seen().directory, testing::IsEmpty());
  EXPECT_EQ(pbx.connections_accepted(), 0);
}

TEST_F(RelayLogin, TunnelRefusedForTheClockOrForExpiryRaisesItsEvent) {
  relay.script([](RelayScript& script) { script.clock_offset = 1h; });
  ASSERT_EQ(sign_in_by_relay(), 0);
  events.wait_for(EVENT_QCS_NOTSTDTIME);

  relay.script([](RelayScript& script) { script.clock_offset = 0s; });
  ASSERT_EQ(sign_in_by_relay(), 0);
  ASSERT_TRUE(sip_flows());

  relay.script([](RelayScript& script) { script.expire = 1; });
  relay.cut_tunnels();
  events.wait_for(EVENT_QCS_EXPIRED);
  EXPECT_EQ(events.count(EVENT_QCS_NOTSTDTIME), 1u);
}

// Every other test here relies on the stand-in telling a wrong signature from a right one.
TEST(StandinDirectory, RefusesAWrongSignature) {
  standin::Relay relay;
  relay.add_pbx("P");
  const auto ask = [](const std::string& signature) {
    std::string reply;
    http_transfer({.url = format("https://127.0.0.1:%d/api/v2/quorin", standin::kDirectoryPort),
                   .timeout = 20s,
                   .post_body = R"({"nonce": "00ff","timestamp": "1700000000","signature": ")" +
                                signature + R"(","data": {"sn": "P","uuid": "D"}})"},
                  [&](std::string_view piece) { return !reply.append(piece).empty(); });
    return reply;
  };

  EXPECT_THAT(ask("d3739e838b458ce03d42f001ba8e4f7bc5829dc8"), HasSubstr(R"("code":200)"));
  EXPECT_THAT(ask(std::string(40, '0')), HasSubstr(R"("code":401)"));
}

}  // namespace
}  // namespace quorin::test
