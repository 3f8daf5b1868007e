// Both roads by which the call records reach the store.
#include <filesystem>

#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using standin::WebAnswer;

class CallRecords : public StartedUp {
 protected:
  // Only a PBX of version "v1" offers the history as a file.
  void sign_in_to(const char* apiversion) {
    pbx.edit([&](Company& company) {
      std::snprintf(company.server_info.apiversion, sizeof company.server_info.apiversion, "%s",
                    apiversion);
    });
    pbx_has_calls_from(1);
    ASSERT_EQ(sign_in(), 0);
  }

  // The PBX's records from history_[newest] on.
  void pbx_has_calls_from(size_t newest) {
    pbx.edit([&](Company& company) {
      company.call_records.assign(history_.begin() + static_cast<ptrdiff_t>(newest),
                                  history_.end());
    });
  }

  void notify(size_t call) {
    const size_t seen = events.count(EVENT_CDR_UPDATED);
    pbx.notify(EVENT_CDR_UPDATED, standin::xml(history_[call]));
    events.wait_for(EVENT_CDR_UPDATED, seen + 1);
  }

  std::string last_mark_asked() const { return pbx.requests("SYNC_CALL_CDR").back().body; }

  std::string mark_of(size_t call) const {
    return "<lastdate>" + std::string(history_[call].starttime) + "</lastdate>";
  }

  // Each row as its linked id and whether it is read, newest first.
  static std::vector<std::string> stored() {
    int count = 0;
    const Result<Cdr> rows(pbxapp_cdr_read(&count));
    std::vector<std::string> seen(count);
    for (int i = 0; i < count; ++i)
      seen[i] = std::string(rows.get()[i].linkedid) + " " + rows.get()[i].isread;
    return seen;
  }

  std::vector<std::string> history_as_read() const {
    std::vector<std::string> rows;
    for (size_t i = 1; i < history_.size(); ++i)
      rows.push_back(std::string(history_[i].linkedid) + " yes");
    return rows;
  }

  // The first is the call that is made after the first synchronisation.
  const std::vector<CallCdr> history_ = standin::sample_call_records(31);
  const std::string file_ = storage / "cdr.xml";
};

TEST_F(CallRecords, HistoryComesAsAFileAndNewCallsInReplies) {
  sign_in_to("v1");
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(
      pbx.wait_for("SYNC_CALL_CDR_HTTP").body,
      "<ExtDetailHttp><type></type><ip></ip><port>0</port><version>0</version></ExtDetailHttp>");
  EXPECT_EQ(pbx.web_requests().at(0).authorization, "Basic VE9WQUs6VE9WQUs=");
  EXPECT_EQ(stored(), history_as_read());
  EXPECT_FALSE(std::filesystem::exists(file_));

  EXPECT_EQ(pbxapp_sync_call_cdr(), -1) << "nothing is new";
  EXPECT_EQ(pbx.wait_for("SYNC_CALL_CDR").body, mark_of(1));
  pbx_has_calls_from(0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(stored().size(), 31U);
  EXPECT_EQ(stored().at(0), std::string(history_[0].linkedid) + " no");
}

TEST_F(CallRecords, NotifiedCallMovesTheMarkOnlyOnceTheWholeHistoryWasFetched) {
  sign_in_to("v1");
  pbx_has_calls_from(2);
  notify(1);
  pbx_has_calls_from(1);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(pbx.count("SYNC_CALL_CDR_HTTP"), 1U);
  std::vector<std::string> rows = history_as_read();
  rows.front() = std::string(history_[1].linkedid) + " no";  // the host was told of it
  EXPECT_EQ(stored(), rows);

  // Now that the store is whole, a notified call moves the mark past itself.
  notify(0);
  pbx_has_calls_from(0);
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1) << "nothing is new";
  EXPECT_EQ(last_mark_asked(), mark_of(0));
}

TEST_F(CallRecords, CallsMissedWhileSignedOutAreAskedForFromTheOldMark) {
  sign_in_to("");
  pbx_has_calls_from(2);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  ASSERT_EQ(pbxapp_logout(), 0);

  // history_[1] was made while signed out, and history_[0] after the next login.
  pbx_has_calls_from(0);
  ASSERT_EQ(sign_in(), 0);
  notify(0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(last_mark_asked(), mark_of(2));
  EXPECT_EQ(stored().size(), 31U);
}

TEST_F(CallRecords, UserWhoMustStillChangeTheDefaultPasswordSeesNoneOfTheUserBefore) {
  sign_in_to("");
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  ASSERT_EQ(stored().size(), 30U);
  ASSERT_EQ(pbxapp_logout(), 0);

  // Such a login leaves the store as it is, for the user to whom it belongs.
  pbx.edit([](Company& company) { company.accounts[standin::kOtherUser].default_password = true; });
  ASSERT_EQ(sign_in(standin::kOtherUser), 409);
  EXPECT_THAT(stored(), testing::IsEmpty());
  ASSERT_EQ(pbxapp_logout(), 0);

  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(stored().size(), 30U);
}

TEST_F(CallRecords, OlderPbxSendsItsHistoryInAReplyAndACutOneIsAskedForAgain) {
  sign_in_to("");
  pbx.script_once("SYNC_CALL_CDR", Answer::text(R"(<rsp rspid="" sessionid="s" cseq="{cseq}"/>)"));
  EXPECT_EQ(pbxapp_sync_call_cdr(), -4);
  pbx.script_once("SYNC_CALL_CDR", Answer::reply("200", standin::xml(history_[1]), 30));
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
  EXPECT_EQ(stored().size(), 1U);

  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(pbx.wait_for("SYNC_CALL_CDR", 3).body, "<lastdate></lastdate>");
  EXPECT_EQ(stored(), history_as_read());
}

TEST_F(CallRecords, FailedDownloadReadsNoOlderFileAndPrintsNothing) {
  sign_in_to("v1");
  // One record under the key "0123456789abcdef", as a crash might have left it.
  const std::string older = from_hex(
      "dd3961a55b650f2787fe9244006774483c646136765482096ec935efa168662f"
      "6f5058c1af7bacac3a49f5be64b8446e972b6c6dd34e3344702ed9eb5870983e");
  const DataUseHttp place{.url = "cdr.xml", .key = "0123456789abcdef"};
  pbx.script("SYNC_CALL_CDR_HTTP", Answer::reply("200", standin::xml(place)));

  testing::internal::CaptureStderr();
  for (const WebAnswer& answer : {WebAnswer{404, older}, WebAnswer{302, older}, WebAnswer{304, ""},
                                  WebAnswer{200, ""}, WebAnswer{200, "not encrypted"}}) {
    put_file(file_, older);
    pbx.script_web(answer);
    EXPECT_EQ(pbxapp_sync_call_cdr(), -1) << answer.status;
    EXPECT_THAT(stored(), testing::IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(file_));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  pbx.script_web(WebAnswer{200, older});
  EXPECT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_THAT(stored(), testing::ElementsAre("7.1 yes"));
}

}  // namespace
}  // namespace quorin::test
