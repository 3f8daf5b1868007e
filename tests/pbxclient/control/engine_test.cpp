/*
 * Sends requests through a real login to a scripted PBX and checks what comes back, what is
 * refused and when the client logs in anew. The ask() helpers take a request through building,
 * sending and waiting for its reply. Several cases rely on the first request after a login being
 * number 103. Cases that change control_timing do so before the step that depends on it, and the
 * fixture restores it.
 */
#include "pbxclient/control/engine.h"

#include <future>

#include "pbxclient/control/connection.h"
#include "pbxclient/control/timing.h"
#include "runtime/text.h"
#include "tests/pbxclient/control/ciphertexts.h"
#include "tests/support/process.h"
#include "tests/support/restored.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// A request that build_req_data() refuses gives kNoRequest without anything being sent; otherwise
// the result is that of send_and_parse_response().
int ask(RequestType type, ParseResponseParam& reply, std::string_view body = {}) {
  std::optional<Request> request = build_req_data(type, body);
  return request ? send_and_parse_response(std::move(*request), reply) : kNoRequest;
}

int ask(RequestType type = CONTACT_VERSION, std::string_view body = {}) {
  ParseResponseParam reply;
  return ask(type, reply, body);
}

// The rspid is what tells a test which of several scripted replies was accepted.
std::string reply_text(const std::string& cseq, const std::string& rspid) {
  return "<rsp rspid='" + rspid + "' sessionid='s' cseq='" + cseq + "'/>";
}

// The timing is put back once the Host has logged out.
class Engine : private Restored<ControlTiming>, public StartedUp {
 protected:
  Engine() : Restored(control_timing) {}
};

// Before the first login the request is refused with -1 for its encryption type. After a logout it
// can still be built, so it waits out the whole reply_timeout and gives -3.
TEST_F(Engine, RequestWithoutAConnectionFailsOrTimesOut) {
  control_timing.reply_timeout = 100ms;
  EXPECT_EQ(ask(), -1);
  EXPECT_THAT(sdk_log(), HasSubstr("the requested encryption type is incorrect, CONTACT_VERSION"));

  ASSERT_EQ(sign_in(), 0);
  pbxapp_logout();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ask(), -3);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_THAT(sdk_log(), HasSubstr("Reply timeout. type:5"));
}

TEST_F(Engine, ReplyMustMatchMethodAndNumberAndComeFirst) {
  ASSERT_EQ(sign_in(), 0);
  // The first two replies to arrive each have one half wrong: one the number, the other the
  // method. The last matches fully but comes after the 403, so it must not replace it. The result
  // is 0 even for a 403, since it reports that a reply came and not what the PBX decided.
  pbx.script_once("CONTACT_VERSION", Answer::reply("403")
                                         .preceded_by(reply_text("104 CONTACT_VERSION", "1"))
                                         .preceded_by(reply_text("103 HEARTBEAT", "2"))
                                         .followed_by(reply_text("103 CONTACT_VERSION", "3")));
  ParseResponseParam reply;
  ASSERT_EQ(ask(CONTACT_VERSION, reply), 0);
  EXPECT_EQ(reply.cseq, "103 CONTACT_VERSION");
  EXPECT_EQ(reply.rspid, "403");
}

TEST_F(Engine, NothingOfAnOldConnectionReachesTheNext) {
  // With an hour to wait, the -3 below can only mean that the new login ended the old wait.
  control_timing.reply_timeout = 1h;
  ASSERT_EQ(sign_in(), 0);
  pbx.script_once("CONTACT_VERSION", Answer::silence());
  auto waiting = std::async(std::launch::async, [] { return ask(); });
  pbx.wait_for("CONTACT_VERSION");
  // Built under the first login but held back, so that it can be offered to the second connection,
  // which must refuse it.
  std::optional<Request> stale = build_req_data(HEARTBEAT);
  ASSERT_TRUE(stale);

  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(waiting.get(), -3);
  EXPECT_EQ(get_response(std::move(*stale)), std::nullopt);
  EXPECT_EQ(ask(), 0);
  // Numbering starts again at 103 with the new login, and the stale request has not used up a
  // number.
  EXPECT_EQ(pbx.wait_for("CONTACT_VERSION", 2).cseq, 103);
  EXPECT_THAT(pbx.unreadable(), testing::IsEmpty());
}

TEST_F(Engine, RecordsLeaveInOrderWithAGapBetweenThem) {
  ASSERT_EQ(sign_in(), 0);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) fill_senddata_to_list(build_req_data(HEARTBEAT).value());
  // Twenty records have 19 gaps of 10 ms between them, so the last arrives at least 190 ms after
  // the start.
  EXPECT_GE(pbx.wait_for("HEARTBEAT", 20).time - start, 19 * 10ms);
  int cseq = 103;
  for (const auto& request : pbx.requests("HEARTBEAT")) EXPECT_EQ(request.cseq, cseq++);
}

TEST_F(Engine, LargeRecordsTravelWholeInBothDirections) {
  ASSERT_EQ(sign_in(), 0);
  std::string body;
  // Numbered elements make a lost, repeated or swapped piece change the text.
  for (int i = 0; body.size() < 1'200'000; ++i) body += format("<n>%d</n>", i);
  pbx.script("SET_USER_PHOTO", Answer::reply("200", body));
  ParseResponseParam reply;
  ASSERT_EQ(ask(SET_USER_PHOTO, reply, body), 0);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two bodies of over a megabyte.
  EXPECT_TRUE(pbx.wait_for("SET_USER_PHOTO").body == body);
  EXPECT_TRUE(contains(reply.data, body));
}

TEST_F(Engine, CiphertextEndingInCrLfIsNotCutShort) {
  // The search below encrypts with kKey, so the PBX must hand out that key, and the change must
  // precede the login.
  pbx.edit([](Company& company) { set_text(company.server_info.srvaeskey, kKey); });
  ASSERT_EQ(sign_in(), 0);
  // The opening tag has 43 characters and the five spaces make it 48, or three blocks. The digits
  // thus start the last block, the only one ending_in_crlf() encrypts.
  const std::string text = ending_in_crlf([](int n) {
    return format("<notify sid='1' eventid='2010' length='0' >     %06d</notify>", n);
  });
  ASSERT_THAT(pbx.encrypted(text), testing::EndsWith("\r\n"));
  // Empty records and plain text must be skipped without an event and without losing the records
  // that follow.
  pbx.send_bytes("\r\n\r\n<plain/>\r\n\r\n");
  pbx.push({text, standin::notification(2011)});
  events.wait_for(2011);
  EXPECT_THAT(events.ids(), testing::ElementsAre(1002, 2010, 2011));
}

TEST_F(Engine, EndlessRecordEndsInANewLogin) {
  ASSERT_EQ(sign_in(), 0);
  // There is no CR LF CR LF in these bytes, so the record would grow without end.
  pbx.send_bytes(std::string(4'096'000, 'x'));
  // The first success is from sign_in(), the second from the new login.
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  EXPECT_EQ(ask(), 0);
}

TEST_F(Engine, FailedSendEndsInANewLogin) {
  control_timing.send_retry = 1ms;
  ASSERT_EQ(sign_in(), 0);
  pbx.drop_connections();
  // A send just after the peer has closed can still succeed, so heartbeats are queued until one
  // fails. Building one may fail while the client is logging in again, and that round is skipped.
  EXPECT_TRUE(eventually([&] {
    if (auto request = build_req_data(HEARTBEAT)) fill_senddata_to_list(std::move(*request));
    return contains(sdk_log(), "Failed to send data because socket is disconnected, so relogin");
  }));
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
}

}  // namespace
}  // namespace quorin::test
