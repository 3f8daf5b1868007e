// Both roads by which the call records reach the store, and whose records it holds.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <quorin/sqlite.h>

#include "runtime/text.h"
#include "tests/support/process.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;
using standin::WebAnswer;

// The line that a login logs once the PBX has accepted it, just before it turns to the store.
constexpr const char* kAccepted = "login success, server info";

// Asks without waiting, so a test can tell a call that has already ended from one that get() would
// first have to wait for.
template <class T>
bool is_ready(const std::future<T>& future) {
  return future.wait_for(0s) == std::future_status::ready;
}

// Keeps 31 sample calls, newest first, and lets the PBX begin with those from index 1, so that a
// test can bring in index 0 later as a new call. Moving that start changes what a synchronisation
// finds, while notify() delivers a single call by itself. The rows are then read back through the
// library, or straight from a folder's store.
class CallRecords : public StartedUp {
 protected:
  // Only a PBX of version "v1" offers the history as a file.
  void sign_in_to(const char* apiversion) {
    offer_history(apiversion);
    ASSERT_EQ(sign_in(), 0);
  }

  // Sets up the PBX without a login, for tests that must first do something else, such as moving
  // between folders.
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
    // Counted before the notification goes out, so that an event which arrives at once is still
    // the one waited for.
    const size_t seen = events.count(EVENT_CDR_UPDATED);
    pbx.notify(EVENT_CDR_UPDATED, standin::xml(history_[call]));
    events.wait_for(EVENT_CDR_UPDATED, seen + 1);
  }

  // There must have been such a request. Requests for the history as a file go by another name and
  // are not looked at here.
  std::string last_mark_asked() const { return pbx.requests("SYNC_CALL_CDR").back().body; }

  // The mark is the start time of the newest call that the library counts as fetched, and the PBX
  // is asked for what came after it.
  std::string mark_of(size_t call) const {
    return "<lastdate>" + std::string(history_[call].starttime) + "</lastdate>";
  }

  // A record that the host makes, with a creation time of its own.
  static Result<Cdr> insert(int time, std::string_view linkedid) {
    // A larger time makes a newer row: 2 gives 1'700'000'002. The result is false when the library
    // refuses the record, which tests use as a check.
    Cdr record{.isread = "no", .type = "local"};
    set_text(record.gmtcreatetime, std::to_string(1'700'000'000 + time));
    set_text(record.linkedid, linkedid);
    return Result<Cdr>(pbxapp_cdr_insert(&record));
  }

  // The users named in the rows that the host is shown.
  static std::set<std::string> users_shown() {
    // More than one name in the result means that a read mixed the rows of two users.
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

  // As a host that keeps a folder for each user moves between them: logged out, and started again.
  static void move_to(const ScratchDir& folder) {
    // Does nothing when the directory is there already, so a host can move back to a folder it has
    // used. The logout comes before the path changes, and the start afterwards makes the library
    // work in the new folder.
    std::filesystem::create_directory(folder / "databases");
    ASSERT_EQ(pbxapp_logout(), 0);
    ASSERT_EQ(pbxapp_set_storage_path(folder.path().c_str()), 0);
    const AppInfo app = app_info();
    ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  }

  // Looks into the given folder's store whichever folder the library is using, and so also finds
  // rows that pbxapp_cdr_read() would not show.
  static std::set<std::string> users_in(const ScratchDir& folder) {
    std::set<std::string> users;
    for (const StoreRow& row : store_rows(folder.path())) users.insert(row.user);
    return users;
  }

  // What stored() gives after a first synchronisation: the 30 calls from index 1 on, all marked as
  // read. Index 0 is left out because the PBX does not have it yet.
  std::vector<std::string> history_as_read() const {
    std::vector<std::string> rows;
    for (size_t i = 1; i < history_.size(); ++i)
      rows.push_back(std::string(history_[i].linkedid) + " yes");
    return rows;
  }

  // The first is the call that is made after the first synchronisation.
  const std::vector<CallCdr> history_ = standin::sample_call_records(31);
  // Where the downloaded history lies for a while. Tests check that it is gone afterwards.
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
  // The second synchronisation goes by reply and names the newest call of the file, history_[1],
  // so nothing is left to send.
  EXPECT_EQ(pbx.wait_for("SYNC_CALL_CDR").body, mark_of(1));
  pbx_has_calls_from(0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(stored().size(), 31U);
  // The calls of the first history count as read, but one that comes after it is new to the user
  // and unread.
  EXPECT_EQ(stored().at(0), std::string(history_[0].linkedid) + " no");
}

TEST_F(CallRecords, NotifiedCallMovesTheMarkOnlyOnceTheWholeHistoryWasFetched) {
  sign_in_to("v1");
  pbx_has_calls_from(2);
  // This call reaches the store before any synchronisation. If it moved the mark, the next request
  // would ask only for calls after history_[1], and the older ones would never come.
  notify(1);
  pbx_has_calls_from(1);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  // The history was fetched as a whole, although the store already held a row.
  EXPECT_EQ(pbx.count("SYNC_CALL_CDR_HTTP"), 1U);
  std::vector<std::string> rows = history_as_read();
  rows.front() = std::string(history_[1].linkedid) + " no";  // the host was told of it
  EXPECT_EQ(stored(), rows);

  // Now that the store is whole, a notified call moves the mark past itself.
  notify(0);
  pbx_has_calls_from(0);
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1) << "nothing is new";
  // The request began at history_[0], which came by notification alone.
  EXPECT_EQ(last_mark_asked(), mark_of(0));
}

// A host may name its path again at every start of its own screen: that is no move.
TEST_F(CallRecords, PathNamedAgainWhileSignedInKeepsTheNotifiedCallsComing) {
  sign_in_to("");
  ASSERT_EQ(pbxapp_set_storage_path(storage.path().c_str()), 0);
  notify(0);
  // There was no synchronisation, so the notified call is the single row. It would be missing if
  // naming the same path had cut the store off from notifications.
  EXPECT_EQ(stored(), std::vector<std::string>{std::string(history_[0].linkedid) + " no"});
}

TEST_F(CallRecords, CallsMissedWhileSignedOutAreAskedForFromTheOldMark) {
  sign_in_to("");
  pbx_has_calls_from(2);
  // Stores the 29 calls from index 2 on, and leaves the mark at history_[2].
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  ASSERT_EQ(pbxapp_logout(), 0);

  // history_[1] was made while signed out, and history_[0] after the next login.
  pbx_has_calls_from(0);
  ASSERT_EQ(sign_in(), 0);
  // This newer call must not move the mark, or the request below would begin after history_[1] and
  // miss it for good.
  notify(0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(last_mark_asked(), mark_of(2));
  // The 29 from before, the one missed while signed out and the one notified.
  EXPECT_EQ(stored().size(), 31U);
}

TEST_F(CallRecords, UserWhoMustStillChangeTheDefaultPasswordSeesNoneOfTheUserBefore) {
  sign_in_to("");
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  ASSERT_EQ(stored().size(), 30U);
  ASSERT_EQ(pbxapp_logout(), 0);

  // Such a login leaves the store as it is, for the user to whom it belongs.
  pbx.edit([](Company& company) { company.accounts[standin::kOtherUser].default_password = true; });
  // 409 is the result of a login that is accepted but still demands a new password.
  ASSERT_EQ(sign_in(standin::kOtherUser), 409);
  // The rows of the first user are still in the store, but are not shown to this one.
  EXPECT_THAT(stored(), testing::IsEmpty());
  ASSERT_EQ(pbxapp_logout(), 0);

  ASSERT_EQ(sign_in(), 0);
  // All 30 are back without a synchronisation, which shows that the login between did not erase
  // them.
  EXPECT_EQ(stored().size(), 30U);
}

TEST_F(CallRecords, OlderPbxSendsItsHistoryInAReplyAndACutOneIsAskedForAgain) {
  sign_in_to("");
  pbx.script_once("SYNC_CALL_CDR", Answer::text(R"(<rsp rspid="" sessionid="s" cseq="{cseq}"/>)"));
  EXPECT_EQ(pbxapp_sync_call_cdr(), -4);
  // Only one record of the 30 comes. Its row is stored, but the synchronisation fails and the mark
  // stays where it was.
  pbx.script_once("SYNC_CALL_CDR", Answer::reply("200", standin::xml(history_[1]), 30));
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
  EXPECT_EQ(stored().size(), 1U);

  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  // The third request still has an empty mark, so it asks for everything, and the row stored from
  // the cut reply does not appear twice.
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
  // The 404 and the 302 carry a body that could be read, so the status alone must refuse them. The
  // 304 and the empty 200 bring nothing, and the last body is no encrypted file.
  for (const WebAnswer& answer : {WebAnswer{404, older}, WebAnswer{302, older}, WebAnswer{304, ""},
                                  WebAnswer{200, ""}, WebAnswer{200, "not encrypted"}}) {
    // Put back before each try, since the library removes the file each time. If a failed download
    // fell back on it, its record would show up in the store.
    put_file(file_, older);
    pbx.script_web(answer);
    EXPECT_EQ(pbxapp_sync_call_cdr(), -1) << answer.status;
    EXPECT_THAT(stored(), testing::IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(file_));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The same bytes are accepted when they come with a 200. The empty stores above are therefore
  // due to the failed downloads, and not to bytes that could not be read.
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
  // Rounds up to whole blocks of 16 bytes: a text of 100 bytes makes a file of 112, and one of 96
  // stays at 96.
  const size_t file = (text.size() + 15) / 16 * 16;
  // One byte short, and without a length in the answer, so the client can't notice the cut by
  // comparing sizes. It has to see that the last block is incomplete.
  pbx.answer_web_without_length(file - 1);
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
  EXPECT_THAT(stored(), testing::IsEmpty());

  pbx.answer_web_without_length();
  EXPECT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(stored(), history_as_read());
}

// The parameter tells whether the first user logs out before the second signs in, or is simply
// replaced.
class NextUser : public CallRecords, public testing::WithParamInterface<bool> {};

TEST_P(NextUser, ReadsNoneOfTheHistoryThatCameForTheUserBeforeAndFetchesTheirOwn) {
  const bool logout_between = GetParam();
  sign_in_to("v1");
  std::future<int> first;
  {
    // Holds the answer back until the end of this block, so the change of user falls in the middle
    // of the first user's download.
    HeldWeb download(pbx);
    first = std::async(std::launch::async, pbxapp_sync_call_cdr);
    ASSERT_TRUE(download.wait_for_request());
    if (logout_between) {
      ASSERT_EQ(pbxapp_logout(), 0);
    }
    ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  }
  // The file arrives after its user has gone, and must be dropped rather than stored under the new
  // one.
  EXPECT_EQ(first.get(), -1);
  EXPECT_THAT(stored(), testing::IsEmpty());

  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(pbx.count("SYNC_CALL_CDR_HTTP"), 2U) << "the whole history, for this user";
  // A request from a mark would mean that the second user had taken over the first one's mark.
  EXPECT_EQ(pbx.count("SYNC_CALL_CDR"), 0U);
  EXPECT_EQ(stored(), history_as_read());
  EXPECT_THAT(users_shown(), testing::ElementsAre(standin::kOtherUser));
}

INSTANTIATE_TEST_SUITE_P(, NextUser, testing::Bool(), [](const auto& test) {
  return test.param ? "AfterALogout" : "InPlaceOfTheUserBefore";
});

// With the next user's logins refused for a default password, or not.
class UsersSwitch : public CallRecords, public testing::WithParamInterface<bool> {};

// Three threads insert and read records without pause while the main thread switches users 24
// times. Each turn checks that no read showed two users at once, that the rows now shown belong to
// the current user, and that rows handed to the host are still in the store.
TEST_P(UsersSwitch, HostsRecordsStayWithTheirUserAndAreKeptWhenTheyAreReturned) {
  pbx.edit([&](Company& company) {
    company.accounts[standin::kOtherUser].default_password = GetParam();
  });
  sign_in_to("");
  std::atomic<int> created{0};
  const char* users[] = {standin::kUser, standin::kOtherUser};
  for (int turn = 1; turn <= 24 && !HasFailure(); ++turn) {
    // Turn 1 signs in the other user, turn 2 the first, and so on, so every turn is a switch.
    const std::string user = users[turn % 2];
    std::atomic<bool> signing_in{true};
    std::atomic<int> reads_of_two_users{0};
    std::mutex returned_mutex;
    std::vector<StoreRow> returned;  // guarded by returned_mutex: the rows given under `user`
    std::vector<std::thread> hosts;
    for (int thread = 0; thread < 3; ++thread) {
      hosts.emplace_back([&] {
        // The upper bound ends the threads even if the login hangs for long.
        for (int n = 0; signing_in && n < 100'000; ++n) {
          // The counter runs on across threads and turns, so every record has an id of its own and
          // a higher number means a newer one.
          const int time = ++created;
          if (const Result<Cdr> row = insert(time, std::to_string(time));
              row && row->curusername == user) {
            const std::lock_guard lock(returned_mutex);
            returned.push_back({row->linkedid, row->curusername, 1'700'000'000 + time});
          }
          if (users_shown().size() > 1) ++reads_of_two_users;
        }
      });
    }
    const int result = sign_in(user);
    signing_in = false;
    // Once the threads have ended, `returned` can be read below without the mutex.
    for (std::thread& host : hosts) host.join();
    EXPECT_EQ(result, user == standin::kOtherUser && GetParam() ? 409 : 0) << turn;

    EXPECT_EQ(reads_of_two_users, 0) << turn;
    const std::set<std::string> shown = users_shown();
    // Empty is right too: a login refused with 409 shows nothing, and the threads may not have
    // stored a row for this user.
    EXPECT_TRUE(shown.empty() || shown == std::set<std::string>{user}) << turn;
    // A row that the host was given is still there, unless the newest 201 have pushed it out.
    const std::vector<StoreRow> kept = store_rows(storage.path());
    std::set<std::string> kept_ids;
    int64_t oldest_kept = INT64_MAX;
    for (const StoreRow& row : kept) {
      kept_ids.insert(row.linkedid);
      oldest_kept = std::min(oldest_kept, row.time);
    }
    for (const StoreRow& row : returned) {
      // With 201 rows kept and the oldest at 1'700'000'050, a row of 1'700'000'049 may be gone,
      // but one of 1'700'000'051 may not.
      EXPECT_TRUE(kept_ids.count(row.linkedid) != 0 ||
                  (kept.size() > 200 && row.time < oldest_kept))
          << turn << ": " << row.linkedid << " of " << row.user;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, UsersSwitch, testing::Bool(), [](const auto& test) {
  return test.param ? "NextUserMustChangeTheDefaultPassword" : "BothSignIn";
});

TEST_F(CallRecords, SynchronisationHeldWhileTheHostMovesToTheNextUsersFolderStoresNothingThere) {
  const ScratchDir next_folder;
  offer_history("v1");
  move_to(next_folder);
  // Without this login the other folder would have no owner yet, and the test would not cover a
  // store that already belongs to someone.
  ASSERT_EQ(sign_in(standin::kOtherUser), 0);  // whose store it is from now on
  move_to(storage);
  ASSERT_EQ(sign_in(), 0);
  std::future<int> first;
  {
    HeldWeb download(pbx);
    first = std::async(std::launch::async, pbxapp_sync_call_cdr);
    ASSERT_TRUE(download.wait_for_request());
    // Logs out, changes the folder and starts again while the first user's download is still
    // unanswered.
    move_to(next_folder);
    ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  }
  EXPECT_EQ(first.get(), -1);
  EXPECT_THAT(stored(), testing::IsEmpty());
  // Looks at the store itself, because stored() would not show rows that had been written there
  // under the first user's name.
  EXPECT_THAT(users_in(next_folder), testing::IsEmpty());

  // Back in their own folder, the first user gets the whole history.
  move_to(storage);
  ASSERT_EQ(sign_in(), 0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  // The first download stored nothing, so the whole history is fetched a second time instead of
  // being asked for from a mark.
  EXPECT_EQ(pbx.count("SYNC_CALL_CDR_HTTP"), 2U);
  EXPECT_EQ(stored(), history_as_read());
  EXPECT_THAT(users_shown(), testing::ElementsAre(standin::kUser));
}

// Three threads insert records while the host changes folder and user 18 times. At the end each
// folder may hold rows of its own user, or none, but never of the other.
TEST_F(CallRecords, HostsRecordsMadeWhileTheHostMovesBetweenFoldersStayInTheirUsersFolder) {
  const ScratchDir next_folder;
  move_to(next_folder);
  ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  move_to(storage);
  ASSERT_EQ(sign_in(), 0);

  std::atomic<bool> moving{true};
  std::atomic<int> created{0};
  std::vector<std::thread> hosts;
  for (int thread = 0; thread < 3; ++thread) {
    hosts.emplace_back([&] {
      for (int n = 0; moving && n < 100'000; ++n) {
        const int time = ++created;
        // The result is not looked at, since an insert may well be refused between a logout and
        // the next login.
        insert(time, std::to_string(time));
      }
    });
  }
  // The two arrays go together by index. The host is at index 0 now and turn 1 goes to index 1, so
  // each turn really moves.
  const ScratchDir* folders[] = {&storage, &next_folder};
  const char* users[] = {standin::kUser, standin::kOtherUser};
  for (int turn = 1; turn <= 18 && !HasFailure(); ++turn) {
    move_to(*folders[turn % 2]);
    EXPECT_EQ(sign_in(users[turn % 2]), 0);
  }
  moving = false;
  for (std::thread& host : hosts) host.join();
  // Guards against a run in which the threads never got to insert anything.
  EXPECT_GT(created, 0);
  for (const int user : {0, 1}) {
    const std::set<std::string> found = users_in(*folders[user]);
    EXPECT_TRUE(found.empty() || found == std::set<std::string>{users[user]}) << users[user];
  }
}

// Another connection of the host's, which holds the store for itself until it is released.
class HeldStore {
 public:
  // Uses EXPECT because a constructor can't return from an ASSERT. The SELECT fails where the file
  // has no cdr table, so a wrong path does not go unnoticed.
  explicit HeldStore(const std::string& path) {
    EXPECT_EQ(sqlite_conn(path.c_str(), &db_), 0);
    EXPECT_EQ(sqlite_fmt_execute(db_, "BEGIN EXCLUSIVE; SELECT count(*) FROM cdr", 0, nullptr), 0);
  }
  ~HeldStore() { release(); }
  HeldStore(const HeldStore&) = delete;
  HeldStore& operator=(const HeldStore&) = delete;

  // May be called early by a test and again by the destructor: the null pointer makes the second
  // call do nothing.
  void release() {
    if (db_ == nullptr) return;
    sqlite_fmt_execute(db_, "ROLLBACK", 0, nullptr);
    sqlite_disconn(db_);
    db_ = nullptr;
  }

 private:
  void* db_ = nullptr;
};

TEST_F(CallRecords, StoreHeldForAMomentByAnotherConnectionStaysTheUsersOwnAtALogin) {
  sign_in_to("");
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  ASSERT_TRUE(insert(1, "made before"));
  const std::vector<std::string> rows = stored();
  ASSERT_EQ(pbxapp_logout(), 0);
  {
    HeldStore held(databases + "/quorin_sdk.db");
    // The first login has logged this line already, so the test waits for the count to grow and
    // not just for the line to be there.
    const size_t accepted = occurrences(sdk_log(), kAccepted);
    auto login = std::async(std::launch::async, [&] { return sign_in(); });
    // Runs beside the login, while the store is locked. It has to wait for the lock like the login
    // does, and must not be lost.
    auto made = std::async(std::launch::async, [] { return insert(2, "made meanwhile"); });
    // Let go once the login has turned to the store.
    ASSERT_TRUE(eventually([&] { return occurrences(sdk_log(), kAccepted) > accepted; }));
    held.release();
    ASSERT_EQ(login.get(), 0);
    EXPECT_TRUE(made.get());
  }
  std::vector<std::string> with_the_new_one = rows;
  with_the_new_one.emplace_back("made meanwhile no");
  // Compared without order, because this test is about which rows survive and not about where the
  // new one stands.
  EXPECT_THAT(stored(), testing::UnorderedElementsAreArray(with_the_new_one));
  EXPECT_TRUE(insert(3, "made after"));
}

TEST_F(CallRecords, StoreHeldPastTheWaitIsShownEmptyAndKeptForTheNextLogin) {
  sign_in_to("");
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  const std::vector<std::string> rows = stored();
  ASSERT_EQ(pbxapp_logout(), 0);
  {
    HeldStore held(databases + "/quorin_sdk.db");
    // The store stays locked during the whole login. The login succeeds all the same, but does not
    // get at the store.
    ASSERT_EQ(sign_in(), 0);
  }
  EXPECT_THAT(stored(), testing::IsEmpty());
  // Letting the store go is not enough: inserts and synchronisations are refused until the next
  // login takes the store over.
  EXPECT_FALSE(insert(1, "refused"));
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);

  ASSERT_EQ(pbxapp_logout(), 0);
  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(stored(), rows);
}

// Whether the host stays in its folder after the logout, or moves to the next user's.
class LoginCancelledWhileTheHostHoldsTheStore : public CallRecords,
                                                public testing::WithParamInterface<bool> {};

// A second user's login is caught waiting for the locked store, and is then cancelled by a logout.
// The first user's rows must survive, and in the moving variant so must those in the other folder.
TEST_P(LoginCancelledWhileTheHostHoldsTheStore, LeavesEveryRecordOfTheUserBefore) {
  const bool moves = GetParam();
  const ScratchDir next_folder;
  if (moves) {
    move_to(next_folder);
    ASSERT_EQ(sign_in(standin::kOtherUser), 0);
    ASSERT_TRUE(insert(1, "theirs"));
    move_to(storage);
  }
  sign_in_to("");
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  ASSERT_TRUE(insert(2, "made before"));
  const std::vector<std::string> rows = stored();
  const std::set<std::string> next_users = users_in(next_folder);

  // Taken after the first user's login, so that the wait below sees the line of the second login
  // alone.
  const size_t accepted = occurrences(sdk_log(), kAccepted);
  const size_t logins = pbx.count("LOGIN");
  pbx.script_once("LOGIN", Answer::usual().held());
  std::future<int> login;
  std::future<int> logout;
  {
    const HeldStore held(databases + "/quorin_sdk.db");
    login = std::async(std::launch::async, [&] { return sign_in(standin::kOtherUser); });
    pbx.wait_for("LOGIN", logins + 1);
    pbx.release();
    ASSERT_TRUE(eventually([&] { return occurrences(sdk_log(), kAccepted) > accepted; }));
    // Runs in a thread of its own, because the logout waits for the login, and the login for the
    // store that this block still holds.
    logout = std::async(std::launch::async, pbxapp_logout);
    // Ensures that the logout has begun before the store is released at the end of the block.
    ASSERT_TRUE(eventually([] { return pbxapp_is_login() == 0; }));
  }  // the host lets the store go while the login may still want it
  EXPECT_EQ(logout.get(), 0);
  // Asked before get(), which would wait for the login and so hide that it was still running.
  EXPECT_TRUE(is_ready(login)) << "the logout returned while the login it cancelled ran on";
  // 1 is the result of a login that a logout has cancelled.
  EXPECT_EQ(login.get(), 1);

  if (moves) {
    move_to(next_folder);
    EXPECT_EQ(users_in(next_folder), next_users);
    ASSERT_EQ(sign_in(standin::kOtherUser), 0);
    EXPECT_THAT(stored(), testing::ElementsAre("theirs no"));
    move_to(storage);
  }
  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(stored(), rows);
}

INSTANTIATE_TEST_SUITE_P(, LoginCancelledWhileTheHostHoldsTheStore, testing::Bool(),
                         [](const auto& test) {
                           return test.param ? "ThenMovesToTheNextUsersFolder" : "AndStays";
                         });

TEST_F(CallRecords, LoginCancelledWhileALongHistoryIsStoredLeavesEveryRecordOfTheUserBefore) {
  pbx.edit([](Company& company) {
    set_text(company.server_info.apiversion, "v1");
    // Many records, so that storing them takes long enough for the login and the logout to fall
    // into it.
    company.call_records = standin::sample_call_records(5000);
  });
  ASSERT_EQ(sign_in(), 0);
  ASSERT_TRUE(insert(100'000'000, "made before"));  // newer than the history, which is kept with it
  const size_t accepted = occurrences(sdk_log(), kAccepted);
  std::future<int> history = std::async(std::launch::async, pbxapp_sync_call_cdr);
  // The login starts only after the synchronisation has written this line, so the two meet at the
  // store.
  ASSERT_TRUE(
      eventually([&] { return contains(sdk_log(), "check_repeat_start from server syncserver"); }));
  std::future<int> login =
      std::async(std::launch::async, [&] { return sign_in(standin::kOtherUser); });
  ASSERT_TRUE(eventually([&] { return occurrences(sdk_log(), kAccepted) > accepted; }));
  EXPECT_EQ(pbxapp_logout(), 0);
  EXPECT_TRUE(is_ready(login)) << "the logout returned while the login it cancelled ran on";
  EXPECT_EQ(login.get(), 1);
  // Waited for but not compared, as the history may be finished or cut short by the login. The
  // checks below hold either way.
  history.get();

  ASSERT_EQ(sign_in(), 0);
  EXPECT_THAT(stored(), testing::Contains("made before no"));
  EXPECT_THAT(users_shown(), testing::ElementsAre(standin::kUser));
}

// Ten calls wait for the locked store at once. Each must give up after its own wait, counted from
// its own start, and report an empty result.
TEST_F(CallRecords, HostCallsQueuedBehindAStoreHeldElsewhereEachEndWithinTheirOwnSecond) {
  sign_in_to("");
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  const std::vector<std::string> rows = stored();
  {
    const HeldStore held(databases + "/quorin_sdk.db");
    std::vector<std::future<std::chrono::steady_clock::duration>> calls;
    for (int call = 0; call < 10; ++call) {
      calls.push_back(std::async(std::launch::async, [call] {
        const auto start = std::chrono::steady_clock::now();
        // Half the calls read rows and half count the unread ones, so both kinds queue behind each
        // other.
        if (call % 2 == 0) {
          int count = 0;
          const Result<Cdr> read(pbxapp_cdr_read(&count));
          EXPECT_EQ(count, 0);
        } else {
          EXPECT_EQ(pbxapp_cdr_unread_count(), 0);
        }
        return std::chrono::steady_clock::now() - start;
      }));
    }
    // A second each, and room for a slow machine; queued one after another they took ten.
    for (auto& call : calls) EXPECT_LT(call.get(), 2500ms);
  }
  // The empty answers were due to the lock alone: the rows are all there once it is gone.
  EXPECT_EQ(stored(), rows);
}

TEST_F(CallRecords, LogoutEndsTheHistoryDownloadAndTheNextUserDoesNotWaitForIt) {
  sign_in_to("v1");
  std::future<int> first;
  {
    HeldWeb download(pbx);
    first = std::async(std::launch::async, pbxapp_sync_call_cdr);
    ASSERT_TRUE(download.wait_for_request());
    pbx.hold_web(false);  // the first download alone stays unanswered
    ASSERT_EQ(pbxapp_logout(), 0);
    // The web server still holds its answer, so the download can end this soon only because the
    // logout stopped it.
    EXPECT_EQ(first.wait_for(5s), std::future_status::ready) << "the download outlived its login";

    ASSERT_EQ(sign_in(standin::kOtherUser), 0);
    std::future<int> next = std::async(std::launch::async, pbxapp_sync_call_cdr);
    EXPECT_EQ(next.wait_for(10s), std::future_status::ready) << "it waited for the one before";
    // The second user's download is answered and stored while the first is still held, and the
    // late end of the first must not disturb it.
    EXPECT_EQ(next.get(), 0);
  }
  EXPECT_EQ(first.get(), -1);
  EXPECT_EQ(stored(), history_as_read());
  EXPECT_THAT(users_shown(), testing::ElementsAre(standin::kOtherUser));
}

TEST_F(CallRecords, ContactListDuringAHistoryDownloadComesWithinItsOwnTime) {
  pbx.edit([](Company& company) { company.contacts = standin::sample_contacts(5); });
  sign_in_to("v1");
  HeldWeb download(pbx);
  std::future<int> history = std::async(std::launch::async, pbxapp_sync_call_cdr);
  ASSERT_TRUE(download.wait_for_request());
  pbx.hold_web(false);
  std::future<Result<char>> list = std::async(
      std::launch::async, [] { return Result<char>(pbxapp_get_all_ext_detailed_info_by_json(0)); });
  EXPECT_EQ(list.wait_for(10s), std::future_status::ready) << "it waited for the history";
  EXPECT_TRUE(list.get());
  // The list came while the history was still held, which shows that the two do not wait for one
  // another.
  EXPECT_FALSE(is_ready(history));
  download.release();
  EXPECT_EQ(history.get(), 0);
  EXPECT_EQ(stored(), history_as_read());
}

TEST_F(CallRecords, RefusedSynchronisationLeavesTheCallsOfATimeSignedOutToBeAskedFor) {
  sign_in_to("");
  pbx_has_calls_from(2);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);

  // history_[1] is made while the connection is lost.
  pbx_has_calls_from(0);
  pbxapp_network_changed(NETWORK_LAN);
  // The first success came from sign_in_to(), and the second is the login that follows the change
  // of network.
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  // The refusal leaves the gap open. If history_[0] moved the mark now, history_[1] would never be
  // asked for.
  pbx.script_once("SYNC_CALL_CDR", Answer::reply("503"));
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
  notify(0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(last_mark_asked(), mark_of(2));
  // The 29 synchronised first, the notified one and the one made while the connection was lost.
  EXPECT_EQ(stored().size(), 31U);
}

TEST_F(CallRecords, DefaultPasswordLoginOnANewDeviceLeavesNoCallsToTheNextUser) {
  offer_history("");
  pbx.edit([](Company& company) { company.accounts[standin::kOtherUser].default_password = true; });
  ASSERT_EQ(sign_in(standin::kOtherUser), 409);
  // Sent directly and not by notify(), which would go on to wait for the host's event.
  pbx.notify(EVENT_CDR_UPDATED, standin::xml(history_[0]));
  EXPECT_FALSE(insert(0, "made by the host"));
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
  settle();
  EXPECT_THAT(stored(), testing::IsEmpty());
  ASSERT_EQ(pbxapp_logout(), 0);

  ASSERT_EQ(sign_in(), 0);
  EXPECT_THAT(stored(), testing::IsEmpty());
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  // The empty mark asks for everything: nothing from the time of the other login has set one.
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
    // Opening for input as well as output keeps the contents; output alone would empty the file.
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    // The size is over 4096, so the middle lies beyond byte 2048, and the first page of 1024 bytes
    // stays whole.
    bytes.seekp(size / 2);
    bytes.write(std::string(60, '\x5a').data(), 60);
  }
  ASSERT_EQ(start_up(), 0);
  EXPECT_THAT(stored(), testing::IsEmpty());

  ASSERT_EQ(sign_in(), 0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  // The mark has gone with the damaged rows. Had it survived, the PBX would send only newer calls
  // and the store would stay empty.
  EXPECT_EQ(last_mark_asked(), "<lastdate></lastdate>");
  EXPECT_EQ(stored(), history_as_read());
}

}  // namespace
}  // namespace quorin::test
