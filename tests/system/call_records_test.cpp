// Both roads by which the call records reach the store, and whose records it holds.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "runtime/text.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using standin::WebAnswer;

class CallRecords : public StartedUp {
 protected:
  // Only a PBX of version "v1" offers the history as a file.
  void sign_in_to(const char* apiversion) {
    offer_history(apiversion);
    ASSERT_EQ(sign_in(), 0);
  }

  void offer_history(const char* apiversion) {
    pbx.edit([&](Company& company) {
      std::snprintf(company.server_info.apiversion, sizeof company.server_info.apiversion, "%s",
                    apiversion);
    });
    pbx_has_calls_from(1);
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

  // A record that the host makes, with a creation time of its own.
  static Result<Cdr> insert(int time, std::string_view linkedid) {
    Cdr record{.isread = "no", .type = "local"};
    set_text(record.gmtcreatetime, std::to_string(1'700'000'000 + time));
    set_text(record.linkedid, linkedid);
    return Result<Cdr>(pbxapp_cdr_insert(&record));
  }

  // The users named in the rows that the host is shown.
  static std::set<std::string> users_shown() {
    int count = 0;
    const Result<Cdr> rows(pbxapp_cdr_read(&count));
    std::set<std::string> users;
    for (int i = 0; i < count; ++i) users.insert(rows.get()[i].curusername);
    return users;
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

// AES writes whole blocks, so a file of any other length was cut, even where every record came.
TEST_F(CallRecords, HistoryCutInsideItsLastBlockIsNotStored) {
  sign_in_to("v1");
  const std::string text = "<cdr><Total>30</Total>" +
                           standin::xml(std::vector(history_.begin() + 1, history_.end())) +
                           "</cdr>";
  const size_t file = (text.size() + 15) / 16 * 16;
  pbx.answer_web_without_length(file - 1);
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
  EXPECT_THAT(stored(), testing::IsEmpty());

  pbx.answer_web_without_length();
  EXPECT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(stored(), history_as_read());
}

// Web answers wait until this goes, however the test ends.
class HeldWeb {
 public:
  explicit HeldWeb(standin::Pbx& pbx) : pbx_(pbx) { pbx_.hold_web(true); }
  ~HeldWeb() { release(); }
  HeldWeb(const HeldWeb&) = delete;
  HeldWeb& operator=(const HeldWeb&) = delete;

  void wait_for_request() const {
    for (int tries = 0; tries < 2000 && pbx_.web_requests().empty(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(pbx_.web_requests().empty());
  }

  void release() {
    pbx_.hold_web(false);
    pbx_.release();
  }

 private:
  standin::Pbx& pbx_;
};

class NextUser : public CallRecords, public testing::WithParamInterface<bool> {};

TEST_P(NextUser, ReadsNoneOfTheHistoryThatCameForTheUserBeforeAndFetchesTheirOwn) {
  const bool logout_between = GetParam();
  sign_in_to("v1");
  std::future<int> first;
  {
    HeldWeb download(pbx);
    first = std::async(std::launch::async, pbxapp_sync_call_cdr);
    download.wait_for_request();
    if (logout_between) {
      ASSERT_EQ(pbxapp_logout(), 0);
    }
    ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  }
  EXPECT_EQ(first.get(), -1);
  EXPECT_THAT(stored(), testing::IsEmpty());

  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(pbx.count("SYNC_CALL_CDR_HTTP"), 2U) << "the whole history, for this user";
  EXPECT_EQ(pbx.count("SYNC_CALL_CDR"), 0U);
  EXPECT_EQ(stored(), history_as_read());
  EXPECT_THAT(users_shown(), testing::ElementsAre(standin::kOtherUser));
}

INSTANTIATE_TEST_SUITE_P(, NextUser, testing::Bool(), [](const auto& test) {
  return test.param ? "AfterALogout" : "InPlaceOfTheUserBefore";
});

TEST_F(CallRecords, HostsRecordsStayWithTheirUserWhileUsersSwitch) {
  sign_in_to("");
  std::atomic<bool> switching{true};
  std::vector<std::thread> hosts;
  for (int thread = 0; thread < 3; ++thread) {
    hosts.emplace_back([&, thread] {
      for (int n = 0; switching && n < 100'000; ++n) insert(3 * n + thread, std::to_string(n));
    });
  }
  const char* users[] = {standin::kUser, standin::kOtherUser};
  for (int turn = 1; turn <= 24 && !HasFailure(); ++turn) {
    const char* user = users[turn % 2];
    EXPECT_EQ(sign_in(user), 0);
    const std::set<std::string> shown = users_shown();
    EXPECT_TRUE(shown.empty() || shown == std::set<std::string>{user}) << turn;
  }
  switching = false;
  for (std::thread& host : hosts) host.join();
}

TEST_F(CallRecords, RefusedSynchronisationLeavesTheCallsOfATimeSignedOutToBeAskedFor) {
  sign_in_to("");
  pbx_has_calls_from(2);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);

  // history_[1] is made while the connection is lost.
  pbx_has_calls_from(0);
  pbxapp_network_changed(NETWORK_LAN);
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  pbx.script_once("SYNC_CALL_CDR", Answer::reply("503"));
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
  notify(0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(last_mark_asked(), mark_of(2));
  EXPECT_EQ(stored().size(), 31U);
}

TEST_F(CallRecords, DefaultPasswordLoginOnANewDeviceLeavesNoCallsToTheNextUser) {
  offer_history("");
  pbx.edit([](Company& company) { company.accounts[standin::kOtherUser].default_password = true; });
  ASSERT_EQ(sign_in(standin::kOtherUser), 409);
  pbx.notify(EVENT_CDR_UPDATED, standin::xml(history_[0]));
  EXPECT_FALSE(insert(0, "made by the host"));
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
  settle();
  EXPECT_THAT(stored(), testing::IsEmpty());
  ASSERT_EQ(pbxapp_logout(), 0);

  ASSERT_EQ(sign_in(), 0);
  EXPECT_THAT(stored(), testing::IsEmpty());
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(last_mark_asked(), "<lastdate></lastdate>");
  EXPECT_EQ(stored(), history_as_read());
}

TEST_F(CallRecords, DamagedStoreStartsOverAtStartUpAndIsFilledAgain) {
  sign_in_to("");
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  ASSERT_EQ(pbxapp_logout(), 0);

  // As a torn write leaves it: bytes in the middle of the file, well past its first page.
  const std::string file = databases + "/quorin_sdk.db";
  const auto size = static_cast<std::streamoff>(std::filesystem::file_size(file));
  ASSERT_GT(size, 4 * 1024) << "pages of 1 KiB";
  {
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(size / 2);
    bytes.write(std::string(60, '\x5a').data(), 60);
  }
  ASSERT_EQ(start_up(), 0);
  EXPECT_THAT(stored(), testing::IsEmpty());

  ASSERT_EQ(sign_in(), 0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(last_mark_asked(), "<lastdate></lastdate>");
  EXPECT_EQ(stored(), history_as_read());
}

}  // namespace
}  // namespace quorin::test
