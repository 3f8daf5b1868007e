// Files that the PBX delivers to the relay, and the library or the host fetches from there.

#include <future>

#include "runtime/http.h"
#include "tests/system/relay_fixture.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::IsEmpty;

using RelayDownloads = InTunnel;

// Collects the body piece by piece. A failed transfer is recorded as a test failure, yet whatever
// had arrived is still returned for the caller to compare.
std::string fetch(const char* url) {
  std::string content;
  const int result = http_transfer({.url = url, .timeout = 20s, .only_success_status = true},
                                   [&](std::string_view piece) {
                                     content += piece;
                                     return true;
                                   });
  EXPECT_EQ(result, 0);
  return content;
}

TEST_F(RelayDownloads, CallRecordsContactsAndAudioComeThroughTheRelay) {
  const Company company = pbx.company();

  // The order of the three downloads matters: the relay's list of requests is checked by position
  // below.
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  int count = 0;
  const Result<Cdr> rows(pbxapp_cdr_read(&count));
  EXPECT_EQ(count, static_cast<int>(company.call_records.size()));

  const Result<char> contacts(pbxapp_get_all_ext_detailed_info_by_json(0));
  ASSERT_NE(contacts, nullptr);
  EXPECT_THAT(contacts.get(), HasSubstr("1036"));

  const std::string file = company.voicemail.at(0).filename;
  const std::string& sound = company.audio.at(file);
  const int size = sound.size();
  // The 200 is an offset into the recording: of 1000 bytes, the relay would be asked for the last
  // 800.
  const Result<char> url(pbxapp_get_audiofile_url(file.c_str(), "voicemail", size, 200, 0));
  ASSERT_NE(url, nullptr);
  // Compared inside EXPECT_TRUE, so a mismatch doesn't print the audio bytes.
  EXPECT_TRUE(fetch(url.get()) == sound.substr(200));

  const auto asked = relay.seen().control;
  // Stops the test here on a mismatch, as the indexing below needs three entries.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].file, "cdr.xml");
  EXPECT_EQ(asked[1].file, "extdetail.json");
  EXPECT_EQ(asked[2].file, file);
  EXPECT_EQ(asked[2].size, size - 200);
  EXPECT_THAT(pbx.web_requests(), IsEmpty());
}

TEST_F(RelayDownloads, WithoutAnAddressFromTheRelayNothingIsAskedOfThePbx) {
  const std::pair<const char*, RelayScript> failures[] = {
      {"hangs up", {.control = {.manner = standin::RelayAnswer::kHangUp}}},
      {"no address", {.control = {.text = R"({"tcpport":5000})"}}},
      {"empty address", {.control = {.text = R"({"tcpport":5000,"url":""})"}}},
      {"clock refused", {.clock_offset = -1h}},
  };
  // Drops what the PBX has recorded so far, or the check for no requests would count it.
  pbx.forget();

  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.first);
    // Replaces the whole script, so nothing of the previous failure carries over to the next.
    relay.script([&](RelayScript& script) { script = failure.second; });
    EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
    EXPECT_EQ(pbxapp_get_all_ext_detailed_info_by_json(0), nullptr);
    EXPECT_EQ(pbxapp_get_audiofile_url("voicemail/msg0001.wav", "voicemail", 100, 0, 0), nullptr);
    EXPECT_THAT(pbx.requests(), IsEmpty());
  }
  // Three calls under each of four failures make 12 requests: each call got as far as the relay,
  // and none asked twice.
  EXPECT_EQ(relay.seen().control.size(), 3 * std::size(failures));
  EXPECT_EQ(events.count(EVENT_QCS_NOTSTDTIME), 3u);
}

TEST_F(RelayDownloads, LogoutEndsAWaitForTheRelaysDownloadAddress) {
  relay.script(
      [](RelayScript& script) { script.control = {.manner = standin::RelayAnswer::kStaySilent}; });
  std::future<int> history = std::async(std::launch::async, pbxapp_sync_call_cdr);
  // Logging out before the relay has the request would not test the wait.
  ASSERT_TRUE(eventually([&] { return !relay.seen().control.empty(); }));
  ASSERT_EQ(pbxapp_logout(), 0);
  // The relay alone would have been waited for 10 s.
  EXPECT_EQ(history.wait_for(3s), std::future_status::ready);
  // Blocks until the call returns, even if the wait above ran out.
  EXPECT_EQ(history.get(), -1);
  EXPECT_THAT(pbx.requests("SYNC_CALL_CDR_HTTP"), IsEmpty());
}

}  // namespace
}  // namespace quorin::test
