// The directory and the control port, as the threads that call them see them.
#include "relay/ciphers.h"
#include "relay/control.h"
#include "relay/directory.h"
#include "tests/relay/fixture.h"

namespace quorin::test {
namespace {

using DirectoryRequests = RelayTest;

TEST_F(DirectoryRequests, AreSignedAfreshAndFillTheSession) {
  // Replaces the block from the fixture, so that the address and ports checked below can only come
  // from the directory.
  session().with([](AppSession& s) { s.relay = {.pbxidentify = "PBX1"}; });
  relay_.script([](RelayScript& script) {
    script.expire = 2;
    script.active_identity = "PBX2";
    // Sends the reply in several pieces, which the client has to join before reading it.
    script.directory.piece_size = 100;
  });
  int expire = 0;
  ASSERT_EQ(get_qcs_login_data("PBX1", expire), 0);
  EXPECT_EQ(expire, 2);
  const RelayBlock block = session().copy().relay;
  EXPECT_STREQ(block.qcsip, "127.0.0.1");
  EXPECT_EQ(block.sipport, relay_.ports().tunnel);
  EXPECT_THAT(log(), HasSubstr("hoststandby sn change localsn:PBX1, active_sn:PBX2\n"));

  // The flag selects the test endpoint, which the second recorded request confirms.
  session().with([](AppSession& s) { s.qcsbeta = 1; });
  EXPECT_EQ(get_qcs_login_data("unknown", expire), 1);

  const auto seen = relay_.seen().directory;
  ASSERT_EQ(seen.size(), 2U);
  EXPECT_FALSE(seen[0].test_endpoint);
  EXPECT_TRUE(seen[1].test_endpoint);
  EXPECT_EQ(seen[0].device, "device-1");
  EXPECT_THAT(seen[0].head, HasSubstr("\r\nAccept:application/json\r\n"
                                      "Content-Type:application/json\r\ncharset:utf-8\r\n"));
  EXPECT_THAT(seen[0].body, testing::ContainsRegex(R"("nonce": "[0-9a-f]{16,31}")"));
  // The first 27 characters are the 11 of {"nonce": " and 16 digits of the nonce, so the
  // comparison is between the nonces alone.
  EXPECT_NE(seen[0].body.substr(0, 27), seen[1].body.substr(0, 27));
}

TEST_F(DirectoryRequests, FailOnAnEndlessReplyAndOnSilence) {
  std::string reply = R"({"code":200,"expire":7})";
  // Spaces pad the reply without changing its meaning, so the size alone decides: 4095 bytes are
  // read and 4096 fail. Only the text is replaced here; a manner set by the test stays in force.
  const auto ask = [&](size_t size) {
    reply.resize(size, ' ');
    relay_.script([&](RelayScript& script) { script.directory.text = reply; });
    int expire = 0;
    const int result = get_qcs_login_data("PBX1", expire);
    return std::pair(result, expire);
  };
  EXPECT_EQ(ask(4095), std::pair(0, 7));
  EXPECT_EQ(ask(4096), std::pair(-1, 0));

  relay_timing.directory = 100ms;
  relay_.script([](RelayScript& script) { script.directory.manner = RelayAnswer::kStaySilent; });
  EXPECT_EQ(ask(100), std::pair(-1, 0));
}

// The session belongs to PBX2 by the time the answer for PBX1 arrives. The answer must be dropped,
// which the empty address shows, and no further request may follow.
TEST_F(DirectoryRequests, ALateRefreshLeavesAnotherLoginAlone) {
  session().with([](AppSession& s) { s.relay = {.pbxidentify = "PBX2"}; });
  relay_.script([](RelayScript& script) { script.expire = 1; });
  EXPECT_FALSE(refresh_login_data("PBX1", StopSignal()));
  EXPECT_EQ(relay_.seen().directory.size(), 1U);
  EXPECT_STREQ(session().copy().relay.qcsip, "");
}

TEST_F(RelayTest, AMissingSettingFailsWithOneLineThatNamesIt) {
  EXPECT_FALSE(ask_directory({.url = ""}, "PBX1", nullptr));
  EXPECT_FALSE(ask_directory({.signing_text = ""}, "PBX1", nullptr));
  // The test address is looked at only with this flag set.
  session().with([](AppSession& s) { s.qcsbeta = 1; });
  EXPECT_FALSE(ask_directory({.test_url = ""}, "PBX1", nullptr));
  EXPECT_FALSE(pack_tunnel_connect_req_data("PBX1", "device", "key", 1, ""));

  using testing::EndsWith;
  const std::string text = log();
  EXPECT_THAT(
      split(text, '\n'),
      ElementsAre(EndsWith("QUORIN_RELAY_URL"), EndsWith("QUORIN_RELAY_SIGNING_TEXT"),
                  EndsWith("QUORIN_RELAY_TEST_URL"), EndsWith("QUORIN_RELAY_PUBLIC_KEY_FILE")));
  EXPECT_THAT(relay_.seen().directory, IsEmpty());
}

class ControlRequests : public RelayTest {
 protected:
  // No tunnel is started in these tests, so the relay has not learned the device's key from an
  // authentication and is given it directly.
  ControlRequests() {
    relay_.learn_key("device-1", tunnelaeskey());
    session().with([](AppSession& s) { set_text(s.relay.tunneltarget, "127.0.0.1"); });
  }

  // Replaces the whole answer, so a manner or piece size from an earlier call does not linger.
  void answer(const RelayAnswer& answer) {
    relay_.script([&](RelayScript& script) { script.control = answer; });
  }
};

TEST_F(ControlRequests, AReplyMayComeInPiecesOverAConnectionThatStaysOpen) {
  // Pieces of 7 bytes break up the cipher's blocks, while pieces of 16 end exactly on them, where
  // only the pad tells whether more is to come. The connection stays open, so its end cannot serve
  // as the sign.
  for (const size_t piece_size : {7, 16}) {
    answer({.text = R"({"tcpport":5,"url":"http://127.0.0.1/file"})", .piece_size = piece_size});
    EXPECT_THAT(get_tcpdwonload_info("a \"b\".wav", 99, nullptr),
                testing::Optional(testing::FieldsAre("http://127.0.0.1/file", 5)));
  }
  const auto request = relay_.seen().control.at(0);
  EXPECT_EQ(request.file, "a \"b\".wav");
  EXPECT_EQ(request.size, 99);
}

TEST_F(ControlRequests, EveryWayOfGettingNoAnswerIsAFailure) {
  // A request that does not fit is given up before anything is sent, which has to be checked
  // before the later cases reach the relay.
  EXPECT_FALSE(get_tcpdwonload_info(std::string(1000, 'f'), 1, nullptr));
  EXPECT_THAT(relay_.seen().control, IsEmpty());

  answer({.manner = RelayAnswer::kHangUp});
  EXPECT_FALSE(get_tcpdwonload_info("file", 1, nullptr));

  // With the fixture's limit, the silent relay would hold the test for 20 seconds.
  relay_timing.exchange = 100ms;
  answer({.manner = RelayAnswer::kStaySilent});
  EXPECT_FALSE(get_tcpdwonload_info("file", 1, nullptr));

  relay_.stop();
  EXPECT_FALSE(get_tcpdwonload_info("file", 1, nullptr));
  // These failures are reported by the return value alone; the host gets no event.
  EXPECT_THAT(events(), IsEmpty());
}

// The reply holds everything that both callers need, yet "notstdtime", here under an unrelated
// name, makes each of them fail and raise one event.
TEST_F(ControlRequests, ARefusedClockOutweighsTheRestOfTheReply) {
  answer({.text = R"({"quorinport":1,"pbxport":2,"tcpport":3,"url":"u","e":"notstdtime"})"});
  EXPECT_FALSE(get_rtp_port("call", nullptr));
  EXPECT_FALSE(get_tcpdwonload_info("file", 1, nullptr));
  EXPECT_THAT(events(), ElementsAre(4003, 4003));
}

}  // namespace
}  // namespace quorin::test
