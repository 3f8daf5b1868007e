// The tunnel through a host's day: losses, network changes, the background, other logins, logout.

#include "runtime/text.h"
#include "tests/system/relay_fixture.h"

namespace quorin::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

class RelayTunnel : public InTunnel {
 protected:
  size_t authentications() const { return relay.seen().authentications.size(); }

  // Whether the tunnel is authenticated anew after `disturb`, and then carries SIP.
  bool recovers_from(const std::function<void()>& disturb) {
    const size_t before = authentications();
    disturb();
    return eventually([&] { return authentications() > before; }) && sip_flows();
  }

  bool one_of_each_task_is_left() const {
    return eventually(
        [&] { return relay.tunnels().size() == 1 && udp_sockets_on(kLocalSipPort) == 1; });
  }
};

TEST_F(RelayTunnel, ComesBackAfterACutAndAfterARestartOfTheRelay) {
  EXPECT_TRUE(recovers_from([&] { relay.cut_tunnels(); }));
  EXPECT_TRUE(recovers_from([&] {
    relay.stop();
    relay.start();
  }));
  EXPECT_TRUE(one_of_each_task_is_left());

  // The restart broke the control connection too, which the heartbeat would take minutes to notice.
  pbxapp_login_asyn_with_cache_info(NETWORK_REMOTE);
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  EXPECT_TRUE(sip_flows());
}

TEST_F(RelayTunnel, NetworkChangeRenewsTheTunnelAndTheSession) {
  wait_out_earlier_losses();
  EXPECT_TRUE(recovers_from([] { pbxapp_network_changed(NETWORK_REMOTE); }));

  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  EXPECT_TRUE(sip_flows());
  EXPECT_TRUE(one_of_each_task_is_left());
}

TEST_F(RelayTunnel, BackgroundEndsTheTasksAndForegroundBringsThemBack) {
  pbxapp_android_background();
  EXPECT_TRUE(relay_tasks_end());
  EXPECT_TRUE(recovers_from(pbxapp_android_foreground));
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);

  // Now with no time for the old tasks to end.
  for (int round = 0; round < 10; ++round) {
    pbxapp_android_background();
    events.clear();
    pbxapp_android_foreground();
  }
  EXPECT_TRUE(sip_flows());
  events.wait_for(EVENT_LOGIN_SUCCESS);
  EXPECT_TRUE(one_of_each_task_is_left());
}

TEST_F(RelayTunnel, LogoutLeavesNoTaskAndFreesTheSipPort) {
  pbxapp_logout();

  EXPECT_EQ(pbx.count("LOGOUT"), 1u);
  EXPECT_THAT(sdk_log(), HasSubstr("end clean up resources xx_threadpool_work_num==0"));
  EXPECT_EQ(udp_sockets_on(kLocalSipPort), 0);
  EXPECT_TRUE(relay_tasks_end());

  ASSERT_EQ(sign_in_by_relay(), 0);
  EXPECT_TRUE(sip_flows());
}

TEST_F(RelayTunnel, DirectLoginEndsTheTasks) {
  ASSERT_EQ(sign_in(), 0);

  EXPECT_TRUE(relay_tasks_end());
  EXPECT_STRNE(server_info.registerport, "3333");
}

TEST_F(RelayTunnel, LogoutEndsTheTasksAlsoAfterADirectLoginThatFailed) {
  ASSERT_EQ(sign_in(standin::kUser, "not the password"), 403);

  pbxapp_logout();

  EXPECT_TRUE(relay_tasks_end());
}

TEST_F(RelayTunnel, LoginAtTheRelaysLanAddressNeedsNoTunnel) {
  relay.script([&](RelayScript& script) {
    script.lan_address = "127.0.0.1";
    script.lan_port = pbx.port();
  });

  ASSERT_EQ(sign_in_by_relay(kPbxIdentity, NETWORK_BOTH), 0);

  EXPECT_STREQ(pbx.wait_for("LOGIN", 2).record<LoginData>().qcslogin, "");
  EXPECT_STREQ(server_info.registerport, server_info.sipport);
  EXPECT_TRUE(relay_tasks_end());
}

TEST_F(RelayTunnel, LoginToAnotherPbxMovesTheTunnel) {
  standin::Pbx other;
  other.edit([](Company& company) { set_text(company.server_info.sn, "OTHER0000002"); });
  const UdpPeer other_sip;
  relay.add_pbx("OTHER0000002", {.udt_port = other.port(), .sip_port = other_sip.port()});

  ASSERT_EQ(sign_in_by_relay("OTHER0000002"), 0);

  EXPECT_TRUE(sip_flows(other_sip));
  EXPECT_TRUE(one_of_each_task_is_left());
  EXPECT_THAT(relay.tunnels(), ElementsAre("OTHER0000002"));
  pbxapp_logout();
}

TEST_F(RelayTunnel, LoginThroughAnotherRelayMovesTheTunnel) {
  standin::Relay other({.directory = false});
  for (const char* identity : {kPbxIdentity, standin::kSerialNumber}) {
    other.add_pbx(identity, {.udt_port = pbx.port(), .sip_port = pbx_sip.port()});
  }
  const standin::RelayPorts ports = other.ports();
  relay.script([&](RelayScript& script) {
    script.directory.text =
        format(R"({"code":200,"ip":"127.0.0.1","quorinSipPort":%d,"ctlPort":%d,"udtPort":%d})",
               ports.tunnel, ports.control, ports.udt);
  });

  ASSERT_EQ(sign_in_by_relay(), 0);

  EXPECT_TRUE(eventually([&] { return relay.tunnels().empty() && other.tunnels().size() == 1; }));
  EXPECT_TRUE(sip_flows());
  pbxapp_logout();
}

TEST_F(RelayTunnel, LogHoldsNoSecret) {
  const std::string invite =
      "INVITE sip:1002@pbx.invalid SIP/2.0\r\n"
      "Call-ID: secretive\r\n"
      "Authorization: Digest response=\"6629fae49393a053\"\r\n"
      "Proxy-Authorization: Digest response=\"97450978507c4ef1\"\r\n"
      "Content-Length: 98\r\n\r\n"
      "m=audio 4000 RTP/SAVP 0\r\n"
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:d0RmdmcmVCspeEc3QGZiNWpVLFJhQ\r\n";
  phone.send(kLocalSipPort, invite);
  ASSERT_TRUE(relay.send_sip(invite));
  ASSERT_TRUE(eventually([&] { return contains(relay.seen().sip.back().message, "secretive"); }));
  ASSERT_TRUE(sip_flows());
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  pbxapp_logout();

  std::vector<std::string> secrets = pbx.secrets();
  const standin::Authentication keys = relay.seen().authentications.at(0);
  secrets.insert(secrets.end(), {keys.tunnel_key, keys.sip_key, "6629fae49393a053",
                                 "97450978507c4ef1", "d0RmdmcmVCspeEc3QGZiNWpVLFJhQ"});
  const std::string log = sdk_log();
  EXPECT_THAT(log, HasSubstr("Call-ID: secretive"));
  for (const std::string& secret : secrets) EXPECT_THAT(log, Not(HasSubstr(secret)));
}

}  // namespace
}  // namespace quorin::test
