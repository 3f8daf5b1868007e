// SIP in both directions, between a phone on the local port and the stand-in relay.
#include "relay/calls.h"
#include "relay/tunnel.h"
#include "session/guards.h"
#include "tests/relay/fixture.h"
#include "tests/relay/plain_socket.h"

namespace quorin::test {
namespace {

// Start lines shared by the tests. The first words decide how a message is treated: INVITE counts
// as an offer that needs ports, the 200 as an answer.
constexpr char kInvite[] = "INVITE sip:200@pbx SIP/2.0";
constexpr char kOk[] = "SIP/2.0 200 OK";
// Contact as an endpoint writes it, before any rewriting.
constexpr char kFarContact[] = "Contact: <sip:100@10.0.0.2>\r\n";
// What the phone gets in place of the far contact: the local port, with no space after the colon.
// Expectations compare whole messages, so the spacing matters.
constexpr char kLocalContact[] = "Contact:<sip:127.0.0.1:3333>\r\n";
// A request on its way out keeps its own Contact and gains two headers directly above it.
constexpr char kMarkedContact[] =
    "SourceIP: 203.0.113.7\r\nQuorinType: QCS\r\nContact: <sip:100@10.0.0.2>\r\n";

// The defaults are the address and port that must vanish when media is redirected. An expectation
// names the new ones instead.
std::string sdp(const char* host = "10.0.0.2", int port = 4000) {
  return format("v=0\r\nc=IN IP4 %s\r\nm=audio %d RTP/AVP 0\r\n", host, port);
}

// Content-Length is counted from the body given here, so an expected message built with a longer
// host or port also checks that the length was adjusted.
std::string sip(const char* start_line, const char* callid,
                const std::string& contact = kFarContact, const std::string& body = sdp()) {
  return format("%s\r\nCall-ID: %s\r\n%sContent-Length: %zu\r\n\r\n%s", start_line, callid,
                contact.c_str(), body.size(), body.c_str());
}

class SipPort : public RelayTest {
 protected:
  void SetUp() override {
    // Scripted before the start, and different from the relay's own loopback address, so that a
    // rewritten body shows which of the two was used.
    relay_.script([](RelayScript& script) { script.media_host = "192.0.2.1"; });
    ASSERT_TRUE(start());
    ASSERT_TRUE(sip_flows());
  }

  // A failed send gives an empty string, which fails the caller's comparison without waiting for
  // the phone.
  std::string from_relay(std::string_view message) {
    return relay_.send_sip(message) ? phone_receives() : "";
  }

  size_t port_requests() const { return relay_.seen().control.size(); }
};

TEST_F(SipPort, AnOutgoingCallUsesOnePairOfPortsUntilItsBye) {
  // One request yields two ports. The relay's side sees 40002 in the offer, and the phone sees
  // 40000 in the answer below.
  const std::string offer = sip(kInvite, "out", kMarkedContact, sdp("192.0.2.1", 40002));
  EXPECT_EQ(through_tunnel(sip(kInvite, "out")), offer);
  // A repeated INVITE with the same Call-ID must give the same text from the remembered call,
  // which is why one request is counted further down.
  EXPECT_EQ(through_tunnel(sip(kInvite, "out")), offer);
  EXPECT_EQ(from_relay(sip(kOk, "out")), sip(kOk, "out", kLocalContact, sdp("192.0.2.1", 40000)));
  ASSERT_EQ(port_requests(), 1U);
  EXPECT_EQ(relay_.seen().control[0].call_id, "out");

  // A BYE has no body to redirect and gets no extra headers, so it passes unchanged, but it makes
  // the call forgotten.
  const std::string bye = sip("BYE sip:200@pbx SIP/2.0", "out", kFarContact, "");
  EXPECT_EQ(through_tunnel(bye), bye);
  // The call is unknown now, and an answer is no reason to ask for ports.
  EXPECT_EQ(from_relay(sip(kOk, "out")), sip(kOk, "out", kLocalContact));
  EXPECT_EQ(port_requests(), 1U);
}

TEST_F(SipPort, AnIncomingCallUsesOnePairOfPortsUntilItsCancel) {
  // Towards the phone the pair is used the other way round from an outgoing call: the offer
  // carries 40000. The second call gets the next pair, 40004.
  EXPECT_EQ(from_relay(sip(kInvite, "in")),
            sip(kInvite, "in", kLocalContact, sdp("192.0.2.1", 40000)));
  EXPECT_EQ(from_relay(sip(kInvite, "other")),
            sip(kInvite, "other", kLocalContact, sdp("192.0.2.1", 40004)));
  // The answer comes after the second call was set up, yet must carry 40002, the other half of the
  // first pair. As an answer it gets no relay headers.
  EXPECT_EQ(through_tunnel(sip(kOk, "in")), sip(kOk, "in", kFarContact, sdp("192.0.2.1", 40002)));
  EXPECT_EQ(port_requests(), 2U);

  // The CANCEL has neither Contact nor body. It must still reach the phone, and end the call it
  // names without touching the other.
  EXPECT_THAT(from_relay(sip("CANCEL sip:100@app SIP/2.0", "in", "", "")), HasSubstr("CANCEL"));
  EXPECT_FALSE(find_call("in"));
  EXPECT_TRUE(find_call("other"));
}

TEST_F(SipPort, AnIncomingCallGetsItsPortsWhateverItsCallerWrites) {
  struct Case {
    const char* callid;
    std::string headers;
    std::string session_name;
  };
  // Each case puts "200 OK" somewhere other than the start line: a display name, a subject, a
  // session name. Taken for an answer, such an INVITE would get no ports.
  const Case cases[] = {
      {"named", "From: \"200 OK\" <sip:300@pbx>;tag=1\r\n", ""},
      {"subject", "Subject: 200 OK\r\n", ""},
      {"session", "", "s=200 OK\r\n"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Each new call moves the expected port on by four, so the third case (i = 2) expects the
    // first port plus 8.
    const int quorinport = standin::kFirstAppMediaPort + 4 * static_cast<int>(i);
    EXPECT_EQ(from_relay(sip(kInvite, c.callid, c.headers + kFarContact, c.session_name + sdp())),
              sip(kInvite, c.callid, c.headers + kLocalContact,
                  c.session_name + sdp("192.0.2.1", quorinport)));
    ASSERT_EQ(port_requests(), i + 1);
    EXPECT_EQ(relay_.seen().control[i].call_id, c.callid);
  }
}

TEST_F(SipPort, ARegistrarsAnswerKeepsItsBindings) {
  // Two bindings with their own expiry times. Replacing the first Contact, as in other messages to
  // the phone, would lose what the registrar granted.
  const std::string answer =
      "SIP/2.0 200 OK\r\nCall-ID: reg\r\nCSeq: 2 REGISTER\r\n"
      "Contact: <sip:1001@127.0.0.1:15060>;expires=30\r\n"
      "Contact: <sip:1001@198.51.100.9:5060>;expires=120\r\n"
      "Expires: 3600\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(from_relay(answer), answer);
}

TEST_F(SipPort, AnOfferWithoutPortsIsDroppedAndItsRepetitionAsksAgain) {
  // The reply lacks pbxport, so there is no complete pair. Both offers are dropped, and no
  // half-filled call may be remembered.
  relay_.script([](RelayScript& script) { script.control.text = R"({"quorinport":7})"; });
  phone_sends(sip(kInvite, "out"));
  ASSERT_TRUE(relay_.send_sip(sip(kInvite, "in")));
  EXPECT_TRUE(sip_flows());

  // Without a media host of its own, the relay's address serves.
  relay_.script(
      [](RelayScript& script) { script.control.text = R"({"quorinport":7,"pbxport":9})"; });
  // The repeated offer asks again, which makes three requests in all: two that failed and this
  // one. It takes pbxport, 9, not quorinport.
  EXPECT_EQ(through_tunnel(sip(kInvite, "out")),
            sip(kInvite, "out", kMarkedContact, sdp("127.0.0.1", 9)));
  EXPECT_EQ(port_requests(), 3U);
}

TEST_F(SipPort, ALargeMessageGoesWholeOrNotAtAll) {
  // Large enough to come near the limit, yet still within it after the headers and addresses have
  // been rewritten.
  const std::string filler = "a=" + std::string(3700, 'x') + "\r\n";
  EXPECT_EQ(through_tunnel(sip(kInvite, "c", kFarContact, sdp() + filler)),
            sip(kInvite, "c", kMarkedContact, sdp("192.0.2.1", 40002) + filler));
  EXPECT_EQ(from_relay(sip(kOk, "c", kFarContact, sdp() + filler)),
            sip(kOk, "c", kLocalContact, sdp("192.0.2.1", 40000) + filler));

  // In each direction, one that is too large as it comes and one that grows so.
  phone_sends(std::string(5000, 'x'));
  // 20 bytes of text and 4020 of filler make 4040. The two relay headers add 40, and the resulting
  // 4080 is too long.
  phone_sends("REGISTER\r\nContact:\r\n" + std::string(4020, 'x'));
  ASSERT_TRUE(relay_.send_sip(std::string(5000, 'x')));
  // 14 and 4065 bytes make 4079. The empty Contact line of 10 bytes becomes one of 30, which gives
  // 4099.
  ASSERT_TRUE(relay_.send_sip("OK\r\nContact:\r\n" + std::string(4065, 'x')));
  EXPECT_TRUE(sip_flows());
  EXPECT_EQ(count_in_log("too long, dropped"), 4);
}

TEST_F(SipPort, AFrameThatIsOfNoUseIsDroppedAlone) {
  // A head has 16 bytes: the type, the payload length and eight more. This payload ends without
  // the line end that should follow the identity.
  const std::string no_line_end = from_hex("00000000 00000004 0000000000000000") + "PBX1";
  // Seven bytes: the identity with its line end, and then a single byte, which is no whole cipher
  // block.
  const std::string no_blocks = from_hex("00000000 00000007 0000000000000000") + "PBX1\r\n?";
  const std::string other_type = from_hex("00000002 00000002 0000000000000000") + "\r\n";
  // All four frames go out together, so the reader must skip exactly the length of each bad one to
  // find the good one. The single connection shows that none of them caused a reconnect.
  ASSERT_TRUE(relay_.send_raw(no_line_end + no_blocks + other_type + relay_.sip_frame("kept")));
  EXPECT_EQ(phone_receives(), "kept");
  EXPECT_EQ(relay_.seen().tunnel_connections, 1);
}

TEST_F(SipPort, TheLogShowsMessagesButNoSecret) {
  const std::string body = sdp() + "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:MEDIAKEY\r\n";
  const std::string message = sip(kInvite, "logged", "Authorization: Digest PROOF\r\n", body);
  // The secrets must pass unharmed in both directions, since redaction is for the log and not for
  // the message.
  for (const std::string& passed : {through_tunnel(message), from_relay(message)}) {
    EXPECT_THAT(passed, testing::AllOf(HasSubstr("PROOF"), HasSubstr("MEDIAKEY")));
  }
  // Wait for both log entries first. Otherwise the check that secrets are absent could pass on a
  // log that isn't written yet.
  ASSERT_TRUE(eventually([&] { return count_in_log("Call-ID: logged") == 2; }));

  const auto client = relay_.seen().authentications.at(0);
  for (const std::string& secret : {client.sip_key, client.tunnel_key, client.device,
                                    std::string("PROOF"), std::string("MEDIAKEY")}) {
    EXPECT_THAT(log(), Not(HasSubstr(secret)));
  }
}

TEST_F(SipPort, CallsHaveACeilingAndAreForgottenAtAStop) {
  // The loop runs once more than the ceiling allows, so the oldest call, "0", has to make room
  // while "1" stays.
  for (size_t i = 0; i <= kMaxInviteNodes; ++i) remember_call({std::to_string(i), 1, 2});
  EXPECT_FALSE(find_call("0"));
  EXPECT_TRUE(find_call("1"));
  exit_qcs_thread();
  EXPECT_FALSE(find_call("1"));
}

TEST_F(SipPort, IsBoundAnewAfterAFailedReceive) {
  // An empty datagram makes the receive return 0, which the task treats as a failure. It must then
  // leave one socket on the port, not two.
  phone_sends("");
  ASSERT_TRUE(eventually([&] { return count_in_log("qcs udp reconnect") == 1; }));
  EXPECT_TRUE(sip_flows());
  EXPECT_TRUE(eventually([] { return udp_sockets_on(3333) == 1; }));
}

// Built on RelayTest, because the set-up of SipPort demands a start that succeeds.
TEST_F(RelayTest, ASipPortThatIsTakenEndsItsTaskUntilTheNextStart) {
  Descriptor squatter = plain_socket(SOCK_DGRAM, 3333);
  ASSERT_TRUE(squatter);
  ASSERT_EQ(init_qcs_pthread(), 0);
  // The start itself reports success. The failure to bind shows later, when the task's thread
  // variable goes back to 0.
  ASSERT_TRUE(eventually([] { return thread_vars_get(qcsudpthread()) == 0; }));
  EXPECT_THAT(log(), HasSubstr("Cannot bind address (127.0.0.1:3333)\n"));

  squatter.reset();
  ASSERT_TRUE(start());
  EXPECT_TRUE(sip_flows());
}

// The same relay, reached over the IPv6 loopback.
struct Ipv6 : RelayTest {
  Ipv6() : RelayTest({.address = "::1"}) {}

  static void SetUpTestSuite() {
    // Tries the phone's port once before the suite and skips all its tests where IPv6 can't be
    // bound.
    if (!bindudpsocket_v6(3333)) GTEST_SKIP() << "this machine has no IPv6 loopback";
  }
};

TEST_F(Ipv6, ServesTunnelControlPortAndPhone) {
  ASSERT_TRUE(start());
  EXPECT_THAT(through_tunnel(sip(kInvite, "c")), HasSubstr("m=audio 40002 "));
  ASSERT_TRUE(relay_.send_sip(sip(kOk, "c")));
  // An IPv6 address in a SIP URI needs brackets, or its colons would run into the port.
  EXPECT_THAT(phone_receives(), HasSubstr("\r\nContact:<sip:[::1]:3333>\r\n"));
}

}  // namespace
}  // namespace quorin::test
