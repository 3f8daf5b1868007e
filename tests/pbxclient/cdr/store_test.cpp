/*
 * Tests the store of call records on a real database file in a scratch directory. Each test begins
 * with an empty store that belongs to kOwner, then writes through the merge, the host's functions,
 * a notification or a synchronisation, and reads the rows back. Notifications and synchronisations
 * carry a start taken beforehand, and a login carries one too; several tests put a login, a move
 * of the storage or a start-up between that start and the write. The mark is the start time up to
 * which the history counts as fetched, and it may move only while no earlier call can be missing.
 */
#include "pbxclient/cdr/store.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <quorin/app.h>

#include "pbxclient/cdr/merge.h"
#include "pbxclient/cdr/sync.h"
#include "session/folder_lock.h"
#include "session/paths.h"
#include "session/session.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace quorin {
namespace {

using testing::ElementsAre;

// A login that counts, in the file in use now.
LoginStart login_now() {
  // The second member is asked whether the login has been cancelled; here it never is.
  return {storage_place(StoredFile::kCallStore), [] { return false; }};
}

// A row by what the rules look at.
struct Row {
  // The defaults are a missed call from 2002 that came from the server and has no linkedid, so
  // that a case names only what matters to it.
  std::string_view linkedid = "";
  std::string_view calltype = "noanswer";
  std::string_view billed = "0";
  std::string_view disposition = "NO ANSWER";
  std::string_view starttime = "new";
  std::string_view srcnum = "2002";
  std::string_view type = "server";
  std::string_view confcall = "";
  // Counted from a fixed moment and may be negative: 10 becomes 1700000010, and -10 becomes
  // 1699999990.
  int second = 0;

  Cdr cdr() const {
    // The callee is the owner's extension, so a srcnum of 1001 makes a call to oneself.
    Cdr row{.dstnum = "1001", .isread = "no"};
    set_text(row.linkedid, linkedid);
    set_text(row.calltype, calltype);
    set_text(row.billableseconds, billed);
    set_text(row.disposition, disposition);
    set_text(row.starttime, starttime);
    set_text(row.srcnum, srcnum);
    set_text(row.type, type);
    set_text(row.confcall, confcall);
    set_text(row.gmtcreatetime, std::to_string(1'700'000'000 + second));
    return row;
  }
};

class Store : public testing::Test {
 protected:
  // The order matters: the path decides which file is opened, the tables must exist before a login
  // can write its owner, and the last call leaves the history still to be fetched, as the tests of
  // the mark expect.
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "databases");
    pbxapp_set_storage_path(dir_.path().c_str());
    take_folder();  // as a start-up does
    session().set({.extension = "1001"});
    ASSERT_EQ(db_cdr_create(), 0);
    ASSERT_EQ(cdr_init(kOwner, "", login_now()), 0);
    forget_that_store_is_whole();  // as a login does
  }

  static Merge add(const Row& row, bool syncserver = false) {
    Database db;
    db.skip_disk_flushes();
    return merge_cdr(db, row.cdr(), syncserver);
  }

  // Newest first.
  static std::vector<Cdr> rows() {
    // The limit is far above the 201 rows that the store keeps, so this is the whole store.
    Database db;
    return db_read_cdr(db, 1000);
  }

  // Empty until a synchronisation has succeeded. The store must have an owner, because the result
  // is used without a look whether there is one.
  static std::string mark() {
    Database db;
    return db_read_userinfo(db)->cdrlasttime;
  }

  // Makes the insert of one call fail while other calls still go in. The trigger stays until a
  // test drops it, and its fixed name allows one at a time.
  static void refuse_inserts_of(const char* linkedid) {
    ASSERT_EQ(
        Database().execute(format("CREATE TRIGGER full BEFORE INSERT ON cdr WHEN new.linkedid "
                                  "= '%s' BEGIN SELECT raise(FAIL, 'full'); END",
                                  linkedid)),
        0);
  }

  // The PBX comes first, then the user.
  static constexpr UserInfo kOwner{"SN1", "1001"};
  test::ScratchDir dir_;
};

// Each case stores one row in an emptied store, merges a second one into it, and compares the
// result, the number of rows and what has become of the first row.
TEST_F(Store, MergeRules) {
  const Row missed{.linkedid = "L", .starttime = "old"};
  const Row answered{.linkedid = "L",
                     .calltype = "answer",
                     .billed = "5",
                     .disposition = "ANSWERED",
                     .starttime = "old"};
  // Caller and callee are the same here, which keeps a later unbilled call from being merged into
  // it.
  const Row to_self{.starttime = "old", .srcnum = "1001"};
  // A billed call with the same linkedid. It completes a missed call from either source, but an
  // answered one only when it comes as a notification, and then the stored calltype stays
  // "answer".
  const Row talk{.linkedid = "L", .calltype = "callout", .billed = "12", .disposition = "ANSWERED"};
  // Rows without a common linkedid can still be one call: a missed one is updated by a call of the
  // same caller less than ten seconds away. So 9 seconds update it, while 10 seconds in either
  // direction make a new row, as do another caller, an empty start time or a stored call that was
  // answered. A row that the host made itself is not merged this way at all.
  const struct {
    const char* what;
    Row stored, incoming;
    bool syncserver;
    Merge merge;
    // Left null, it means that the first row must stay exactly as it was stored.
    const char* first_row = nullptr;  // where it changes
  } cases[] = {
      {"voicemail", missed, {.disposition = "VOICEMAIL", .second = 99}, false, Merge::kDropped},
      {"same call, no start",
       missed,
       {.linkedid = "L", .billed = "9", .starttime = ""},
       false,
       Merge::kDropped},
      {"same call, not billed", missed, {.linkedid = "L"}, true, Merge::kDropped},
      {"missed, then billed", missed, talk, true, Merge::kUpdatedRow, "L callout 12 ANSWERED new"},
      {"answered, notified", answered, talk, false, Merge::kUpdatedRow, "L answer 12 ANSWERED new"},
      {"answered, synchronised", answered, talk, true, Merge::kDropped},
      {"answered, then busy",
       answered,
       {.linkedid = "L", .billed = "3", .disposition = "BUSY"},
       false,
       Merge::kDropped},
      {"the host's own", missed, {.type = "local"}, false, Merge::kNewRow},
      {"near a missed call",
       missed,
       {.linkedid = "M", .second = 9},
       true,
       Merge::kUpdatedRow,
       "M noanswer 0 NO ANSWER new"},
      {"ten seconds later", missed, {.second = 10}, true, Merge::kNewRow},
      {"ten seconds earlier", missed, {.second = -10}, true, Merge::kNewRow},
      {"near, other caller", missed, {.srcnum = "3003"}, true, Merge::kNewRow},
      {"near, no start", missed, {.starttime = ""}, true, Merge::kNewRow},
      {"near an answered call", answered, {.second = 5}, true, Merge::kNewRow},
      {"to oneself", to_self, {.srcnum = "1001", .second = 5}, true, Merge::kNewRow},
      {"to oneself, billed",
       to_self,
       {.billed = "4", .srcnum = "1001"},
       true,
       Merge::kUpdatedRow,
       " noanswer 4 NO ANSWER new"},
  };
  const auto summary = [](const Cdr& row) {
    return format("%s %s %s %s %s", row.linkedid, row.calltype, row.billableseconds,
                  row.disposition, row.starttime);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // "yes" empties the store even for the same user, so that no case sees the rows of the one
    // before.
    cdr_init(kOwner, "yes", login_now());
    ASSERT_EQ(add(c.stored), Merge::kNewRow);
    // The row is found again by its ID, since an update can replace the linkedid and a new row can
    // come before it in the list.
    const std::string id = rows().at(0).id;
    EXPECT_EQ(add(c.incoming, c.syncserver), c.merge);
    EXPECT_EQ(rows().size(), c.merge == Merge::kNewRow ? 2U : 1U);
    Database db;
    EXPECT_EQ(summary(*db_read_cdr_by_id(db, id)),
              c.first_row ? c.first_row : summary(c.stored.cdr()));
  }
}

TEST_F(Store, KeepsAtMost201RowsAndShowsTheNewest100) {
  // Second 1 gets two rows, this one and the first of the loop, which makes 201. Local rows are
  // not merged with their neighbours, though these are only a second apart.
  add({.type = "local", .second = 1});
  for (int second = 1; second <= 200; ++second) add({.type = "local", .second = second});
  EXPECT_EQ(rows().size(), 201U);
  // The 202nd row makes the store drop its oldest second as a whole, which here is two rows: 202 -
  // 2 = 200.
  add({.type = "local", .second = 201});
  EXPECT_EQ(rows().size(), 200U) << "both rows of the oldest second go";
  add({.type = "local", .second = 202});
  // After second 202 there are 201 rows again. This one pushes out second 2, which has a single
  // row, so the count stays at 201. It is also the only answered call.
  add({.calltype = "answer", .type = "local", .second = 203});
  EXPECT_EQ(rows().size(), 201U);

  int count = 0;
  const HostPtr<Cdr> shown(pbxapp_cdr_read(&count));
  ASSERT_EQ(count, 100);
  EXPECT_STREQ(shown.get()[0].gmtcreatetime, "1700000203");
  // From 203 down to 104 is 100 rows.
  EXPECT_STREQ(shown.get()[99].gmtcreatetime, "1700000104");
  // The store holds 200 missed calls, but only the newest 100 rows are counted, and the answered
  // one among them is left out.
  EXPECT_EQ(pbxapp_cdr_unread_count(), 99);
}

TEST_F(Store, HostsRecordIsCompletedAndMayLackTerminators) {
  Cdr record;
  // No field has a terminator, and a quote in each place would end an SQL string early if the text
  // were not escaped.
  std::memset(&record, '\'', sizeof record);
  // An empty callee is filled in with the user's extension.
  record.dstnum[0] = '\0';
  const HostPtr<Cdr> stored(pbxapp_cdr_insert(&record));
  ASSERT_TRUE(stored);
  EXPECT_STREQ(stored->id, "1");
  EXPECT_STREQ(stored->dstnum, "1001");
  EXPECT_STREQ(stored->curusername, "1001");
  // The field is cut so that a terminator fits behind the text.
  EXPECT_EQ(stored->userfield, std::string(31, '\''));
  // The same linkedid again is no new row, and the host gets null, as it does for a null record.
  EXPECT_EQ(pbxapp_cdr_insert(&record), nullptr);
  EXPECT_EQ(pbxapp_cdr_insert(nullptr), nullptr);
}

// Looking for the call and inserting it must be one step. Otherwise two threads could both find
// nothing and both insert.
TEST_F(Store, OneCallFromManyThreadsIsOneRow) {
  {
    // The threads are joined where this block ends, so the count below sees the work of all eight.
    std::vector<std::jthread> threads(8);
    for (std::jthread& thread : threads) {
      thread = std::jthread([] {
        Cdr record = Row{.linkedid = "L", .type = "local"}.cdr();
        const HostPtr<Cdr> stored(pbxapp_cdr_insert(&record));
      });
    }
  }
  EXPECT_EQ(rows().size(), 1U);
}

TEST_F(Store, UpdateKeepsWhatTheHostLeftEmpty) {
  add({.linkedid = "A", .billed = "7", .type = "local", .second = 1});
  add({.linkedid = "B", .type = "local"});
  // Only isread is given besides the ID. The empty fields must not wipe out the stored calltype,
  // callee and billed seconds.
  Cdr by_id{.id = "1", .isread = "yes"};
  EXPECT_EQ(pbxapp_update_cdr_status(&by_id, 0), 0);
  Cdr by_call{.dstnum = "3003", .linkedid = "B"};
  EXPECT_EQ(pbxapp_update_cdr_status_by_linkedid(&by_call), 0);

  std::vector<std::string> seen;
  for (const Cdr& r : rows()) {
    seen.push_back(
        format("%s %s %s %s %s", r.linkedid, r.dstnum, r.isread, r.calltype, r.billableseconds));
  }
  // Row A is a second newer and therefore comes first.
  EXPECT_THAT(seen, ElementsAre("A 1001 yes noanswer 7", "B 3003 no noanswer 0"));

  Cdr absent{.id = "9", .linkedid = "C"};
  EXPECT_EQ(pbxapp_update_cdr_status(&absent, 0), -1);
  EXPECT_EQ(pbxapp_update_cdr_status_by_linkedid(&absent), -1);
  EXPECT_EQ(pbxapp_update_cdr_status_by_linkedid(nullptr), -1);
  // A null record with 0 is no error: it marks all calls as read, which is why B no longer counts
  // below.
  EXPECT_EQ(pbxapp_update_cdr_status(nullptr, 0), 0);
  EXPECT_EQ(pbxapp_cdr_unread_count(), 0);
}

TEST_F(Store, LongDeleteListIsTakenWhole) {
  // The IDs run from 1 to 12 in the order of the seconds, so the list of rows shows the highest ID
  // first.
  for (int i = 0; i < 12; ++i) add({.type = "local", .second = i});
  // Cut at 1023 characters, the list would end in 1.
  EXPECT_EQ(pbxapp_delete_cdr(("3,,5,0 OR 1" + std::string(1011, ',') + "12").c_str()), 0);
  std::string ids;
  for (const Cdr& row : rows()) ids += format("%s ", row.id);
  // 3, 5 and 12 are gone. Empty entries are passed over, and "0 OR 1" is not run as SQL, which
  // would have deleted every row.
  EXPECT_EQ(ids, "11 10 9 8 7 6 4 2 1 ");
  EXPECT_EQ(pbxapp_delete_cdr(nullptr), -1);
}

TEST_F(Store, LinkedIdPrefixFindsConferencesLiterally) {
  add({.linkedid = "1700.1", .type = "local", .confcall = "Conference"});
  add({.linkedid = "1800.1", .type = "local"});
  // 0 is found, -2 not found and -1 a null ID. A conference is found by what stands before the
  // dot, so 1700.9 matches 1700.1, while any other call needs its whole linkedid. As patterns of
  // LIKE, "%" and "17_0" would match the conference, but they are taken literally.
  const std::pair<const char*, int> cases[] = {{"1700.9", 0}, {"1800.1", 0},  {"1800.9", -2},
                                               {"%.9", -2},   {"17_0.9", -2}, {nullptr, -1}};
  for (const auto& [id, result] : cases)
    EXPECT_EQ(pbxapp_cdr_linkedid_isexist(id), result) << view(id);
  // A null record with 1 empties the store, so even the exact linkedid is not found afterwards.
  pbxapp_update_cdr_status(nullptr, 1);
  EXPECT_EQ(pbxapp_cdr_linkedid_isexist("1800.1"), -2);
}

TEST_F(Store, IsEmptiedForAnotherPbxOrUser) {
  // The first round changes only the PBX and the second only the user. Either change must empty
  // the store and clear the mark.
  for (const UserInfo& next : {UserInfo{"SN2", "1001"}, UserInfo{"SN2", "1002"}}) {
    store_synchronised_cdrs("<CallCdr><starttime>2020-01-02 10:00:00</starttime></CallCdr>", 1,
                            false, begin_synchronisation());
    ASSERT_NE(mark(), "");
    cdr_init(next, "no", login_now());
    EXPECT_EQ(rows().size(), 0U);
    EXPECT_EQ(mark(), "");
    add({});
    // The same user logs in again and keeps the row, so it is the change of owner that empties the
    // store and not the login.
    cdr_init(next, "no", login_now());
    EXPECT_EQ(rows().size(), 1U);
  }
}

// Both kinds of write take their start before the login and finish after it. They land if the
// login leaves the store as it is, and are refused if it empties the store, even for the same
// user.
TEST_F(Store, WriteThatBeganBeforeALoginLandsOnlyIfTheStoreStaysTheSameUsers) {
  static constexpr UserInfo kOther{"SN1", "1002"};
  const struct {
    const char* login;
    std::function<void()> sign_in;
    bool lands;
  } cases[] = {
      {"none", [] {}, true},
      {"the same user", [] { cdr_init(kOwner, "no", login_now()); }, true},
      {"the same user with the default password", [] { cdr_keep(kOwner, login_now()); }, true},
      {"the same user, told to reset", [] { cdr_init(kOwner, "yes", login_now()); }, false},
      {"another user", [] { cdr_init(kOther, "no", login_now()); }, false},
      {"another user with the default password", [] { cdr_keep(kOther, login_now()); }, false},
      {"another PBX",
       [] {
         cdr_init({"SN2", "1001"}, "no", login_now());
       },
       false},
  };
  int hour = 0;
  for (const auto& [login, sign_in, lands] : cases) {
    SCOPED_TRACE(login);
    ASSERT_EQ(cdr_init(kOwner, "yes", login_now()), 0);
    // Each case has an hour of its own, so a mark left by an earlier case could not pass for this
    // one's.
    const std::string newest = format("2020-01-02 %02d:00:00", ++hour);
    const SyncStart synchronisation = begin_synchronisation();
    const WriteStart connection = begin_write(kOwner);
    sign_in();

    const int synchronised = store_synchronised_cdrs(
        format("<CallCdr><starttime>%s</starttime><linkedid>S</linkedid></CallCdr>",
               newest.c_str()),
        1, false, synchronisation);
    EXPECT_EQ(synchronised, lands ? 0 : -1);
    // Read before the notified call is stored, because that call could move the mark itself.
    EXPECT_EQ(mark(), lands ? newest : "");
    const bool notified =
        store_notified_cdr({.dstchannel = "c", .starttime = "later", .linkedid = "N"}, connection)
            .has_value();
    EXPECT_EQ(notified, lands);
    // One row is from the synchronisation and one from the notification.
    EXPECT_EQ(rows().size(), lands ? 2U : 0U);
  }
}

// A write is tied to the file and to the user. An unknown PBX, given as an empty text, fits any
// PBX as long as the user is the same.
TEST_F(Store, WriteLandsOnlyInTheFileAndForTheUserThatItBeganFor) {
  const test::ScratchDir elsewhere;
  std::filesystem::create_directory(elsewhere / "databases");
  const struct {
    const char* what;
    UserInfo user;
    std::function<void()> meanwhile;
    bool lands;
  } cases[] = {
      {"nothing", kOwner, [] {}, true},
      {"for the user, before a login tells the PBX", {"", "1001"}, [] {}, true},
      {"for another user", {"SN1", "1002"}, [] {}, false},
      {"for another user, before a login tells the PBX", {"", "1002"}, [] {}, false},
      {"for the user on another PBX", {"SN2", "1001"}, [] {}, false},
      {"a move of the storage away and back", kOwner,
       [&] {
         // The path is the same again at the end, so comparing paths would not be enough: a move
         // in between is refused even if it was undone.
         pbxapp_set_storage_path(elsewhere.path().c_str());
         pbxapp_set_storage_path(dir_.path().c_str());
       },
       false},
      {"a start-up", kOwner, [] { db_cdr_create(); }, false},
  };
  int second = 0;
  for (const auto& [what, user, meanwhile, lands] : cases) {
    SCOPED_TRACE(what);
    ASSERT_EQ(cdr_init(kOwner, "yes", login_now()), 0);
    // Must be taken before the step under test, since it records the state that the write is later
    // held against.
    const WriteStart start = begin_write(user);
    meanwhile();
    CallCdr cdr{.dstchannel = "c"};
    set_text(cdr.starttime, format("2020-01-02 10:00:%02d", ++second));
    EXPECT_EQ(store_notified_cdr(cdr, start).has_value(), lands);
    EXPECT_EQ(rows().size(), lands ? 1U : 0U);
  }
}

TEST_F(Store, LoginChangesTheStoreOnlyInItsOwnFileAndWhileItCounts) {
  static constexpr UserInfo kNext{"SN1", "1002"};
  const test::ScratchDir elsewhere;
  std::filesystem::create_directory(elsewhere / "databases");
  // This changes the path only. The new directory has no tables yet, unlike after the move with a
  // start-up.
  const auto move_elsewhere = [&] { pbxapp_set_storage_path(elsewhere.path().c_str()); };
  const struct {
    const char* what;
    bool cancelled;
    std::function<void()> meanwhile;  // between the login's start and its change of the store
  } cases[] = {
      {"a login that a logout cancelled", true, [] {}},
      {"a move of the storage by the path alone", false, move_elsewhere},
      {"a move with a start-up", false,
       [&] {
         move_elsewhere();
         db_cdr_create();
       }},
  };
  for (const auto& [what, cancelled, meanwhile] : cases) {
    SCOPED_TRACE(what);
    // The case before may have left the storage elsewhere, so each one returns to its own
    // directory and logs the owner in again.
    pbxapp_set_storage_path(dir_.path().c_str());
    ASSERT_EQ(db_cdr_create(), 0);
    ASSERT_EQ(cdr_init(kOwner, "", login_now()), 0);
    add({.linkedid = what});
    // The place is noted before the storage moves, so the login below still means the old file
    // while the path leads to the new one.
    const LoginStart login{storage_place(StoredFile::kCallStore), [&] { return cancelled; }};
    meanwhile();
    EXPECT_EQ(cdr_init(kNext, "no", login), kRefused);
    // This kind of login reports nothing, so its refusal shows only in the owner read below.
    cdr_keep(kNext, login);
    {
      Database db;
      const std::optional<UserInfo> owner = db_read_userinfo(db);
      // After a move by the path alone there may be no owner at all, and that passes as well. What
      // must not be there is the user of the refused login.
      EXPECT_FALSE(owner && text_of(owner->username) == kNext.username);
    }
    pbxapp_set_storage_path(dir_.path().c_str());
    ASSERT_EQ(db_cdr_create(), 0);
    // This login would empty the store if the refused one had made it another user's, so the row
    // that is left proves that the old file was not touched.
    ASSERT_EQ(cdr_init(kOwner, "", login_now()), 0);
    EXPECT_FALSE(rows().empty()) << "the user before keeps the row";
  }
}

TEST_F(Store, SameUsersFirstLoginAfterAStartUpKeepsTheWritesBegunBeforeIt) {
  // What the process knew last is another user's store.
  const test::ScratchDir elsewhere;
  std::filesystem::create_directory(elsewhere / "databases");
  pbxapp_set_storage_path(elsewhere.path().c_str());
  take_folder();
  ASSERT_EQ(db_cdr_create(), 0);
  // Now the process knows 1002 as the user, while the file in dir_ still names kOwner from SetUp.
  ASSERT_EQ(cdr_init({"SN1", "1002"}, "", login_now()), 0);

  pbxapp_set_storage_path(dir_.path().c_str());
  take_folder();
  ASSERT_EQ(db_cdr_create(), 0);
  const WriteStart before = begin_write({"", "1001"});  // a restart leaves the PBX unknown
  // The owner must be read from the file. Compared with what the process knew last, this login
  // would look like a change of user and the write begun before it would be refused.
  ASSERT_EQ(cdr_init(kOwner, "", login_now()), 0);
  EXPECT_TRUE(store_notified_cdr({.dstchannel = "c", .starttime = "later"}, before));
}

TEST_F(Store, SchemaThatCantBeReadStartsOverAtStartUp) {
  add({});
  // With writable_schema on, SQLite lets its own table of definitions be edited. The cut-off
  // CREATE statement cannot be parsed when the file is opened again.
  ASSERT_EQ(Database().execute("PRAGMA writable_schema = ON; "
                               "UPDATE sqlite_master SET sql = 'CREATE TABLE cdr (' "
                               "WHERE name = 'cdr'"),
            0);
  EXPECT_EQ(db_cdr_create(), 0);
  ASSERT_EQ(cdr_init(kOwner, "", login_now()), 0);
  // One second after the old row this would be an update of it. That it is a new row shows that
  // the old one is gone.
  EXPECT_EQ(add({.second = 1}), Merge::kNewRow);
  EXPECT_EQ(rows().size(), 1U);
}

TEST_F(Store, BusyStoreIsNotTakenForADamagedOne) {
  add({});
  void* other = nullptr;
  ASSERT_EQ(sqlite_conn(pbxapp_get_sdkdb_path().c_str(), &other), 0);
  // The other connection keeps the file locked while the start-up runs. The result of
  // db_cdr_create is not looked at, because what counts is that a locked file is not replaced by
  // an empty one.
  ASSERT_EQ(sqlite_fmt_execute(other, "BEGIN EXCLUSIVE; SELECT count(*) FROM cdr", 0, nullptr), 0);
  db_cdr_create();
  // The lock has to go before the rows can be read.
  sqlite_fmt_execute(other, "ROLLBACK", 0, nullptr);
  sqlite_disconn(other);
  EXPECT_EQ(rows().size(), 1U);
}

TEST_F(Store, ForeignFileIsReplacedAndAMissingDirectoryReported) {
  // This does not begin with the header of an SQLite file, so it cannot be opened as a database.
  test::put_file(pbxapp_get_sdkdb_path(), std::string(4096, 'x'));
  EXPECT_EQ(db_cdr_create(), 0);
  // No login has followed, so the start-up alone must have made the tables.
  EXPECT_EQ(add({}), Merge::kNewRow);

  std::filesystem::remove_all(dir_ / "databases");
  int count = 0;
  // Without the directory no file can be made. Each call reports this by its own error value, -1
  // or null.
  EXPECT_EQ(db_cdr_create(), -1);
  EXPECT_EQ(pbxapp_cdr_read(&count), nullptr);
  EXPECT_EQ(pbxapp_delete_cdr("1"), -1);
  EXPECT_EQ(pbxapp_update_cdr_status(nullptr, 1), -1);
}

TEST_F(Store, NotifiedRecordGetsItsCallTypeOrIsAVoicemail) {
  // The text is the calltype and then isread. The user's own number as the caller makes a callout,
  // and a call that was busy counts as read, unlike one that was not answered. Without a
  // dstchannel the call is a voicemail and is not stored, except from play_file.
  const std::pair<CallCdr, const char*> cases[] = {
      {{.srcnum = "1001", .dstchannel = "c", .disposition = "BUSY"}, "callout no"},
      {{.srcnum = "2", .dstchannel = "c", .disposition = "BUSY"}, "noanswer yes"},
      {{.srcnum = "3", .dstchannel = "c", .disposition = "NO ANSWER"}, "noanswer no"},
      {{.srcnum = "4", .dstchannel = "c", .disposition = "FAILED"}, "answer no"},
      {{.srcnum = "play_file", .disposition = "ANSWERED"}, "answer no"},
      {{.srcnum = "5", .disposition = "ANSWERED"}, "not stored"}};
  for (auto [cdr, expected] : cases) {
    // Different for each case and not empty, though not always a real time.
    set_text(cdr.starttime, format("2020-01-02 10:00:%s", cdr.srcnum));
    const std::optional<Cdr> row = store_notified_cdr(cdr, begin_write(kOwner));
    EXPECT_EQ(row ? format("%s %s", row->calltype, row->isread) : "not stored", expected);
  }
}

// The mark tells the next synchronisation where to begin. If it moved past a call that was never
// stored, that call would never be fetched.
TEST_F(Store, NotifiedCallMovesTheMarkOnlyWhileNoEarlierCallCanBeMissing) {
  const auto notify = [](const char* linkedid, int hour) {
    CallCdr cdr{.dstchannel = "c"};
    set_text(cdr.linkedid, linkedid);
    set_text(cdr.starttime, format("2020-01-02 %02d:00:00", hour));
    return store_notified_cdr(cdr, begin_write(kOwner)).has_value();
  };
  const auto synchronise = [](int hour, SyncStart start) {
    const std::string text = format(
        "<CallCdr><starttime>2020-01-02 %02d:00:00</starttime><linkedid>S%d</linkedid></CallCdr>",
        hour, hour);
    return store_synchronised_cdrs(text, 1, false, start);
  };

  EXPECT_TRUE(notify("A", 10));
  EXPECT_EQ(mark(), "") << "the history is still to be fetched";
  // The history up to 9 is now complete, and A at 10 is already stored, so B may move the mark to
  // 11.
  ASSERT_EQ(synchronise(9, begin_synchronisation()), 0);
  EXPECT_TRUE(notify("B", 11));
  EXPECT_EQ(mark(), "2020-01-02 11:00:00");

  refuse_inserts_of("C");
  // A notification that could not be stored leaves a gap, and D at 13 must not move the mark over
  // it.
  EXPECT_FALSE(notify("C", 12));
  Database().execute("DROP TRIGGER full");
  EXPECT_TRUE(notify("D", 13));
  EXPECT_EQ(mark(), "2020-01-02 11:00:00") << "C is still to be fetched";

  const SyncStart overtaken = begin_synchronisation();
  forget_that_store_is_whole();  // a login
  // The records land and the mark moves to 14, but the synchronisation began before the login. It
  // cannot vouch for what came after, so E at 15 does not move the mark.
  ASSERT_EQ(synchronise(14, overtaken), 0);
  EXPECT_TRUE(notify("E", 15));
  EXPECT_EQ(mark(), "2020-01-02 14:00:00");

  // Nothing to store gives -1, yet it shows that nothing is missing, so F moves the mark again.
  EXPECT_EQ(store_synchronised_cdrs("", 0, false, begin_synchronisation()), -1) << "nothing new";
  EXPECT_TRUE(notify("F", 16));
  EXPECT_EQ(mark(), "2020-01-02 16:00:00");
}

TEST_F(Store, PbxTimeIsShiftedToOurZone) {
  // In this notation the sign is reversed, so the zone is eight hours ahead of UTC.
  test::set_time_zone("CST-8");
  session().set(
      {.srvinfo = {.daylightsavingtime = "yes"}, .localtimezone = 8, .servertimezone = "1"});
  const auto row = store_notified_cdr({.dstchannel = "c", .starttime = "2020-01-02 10:00:00"},
                                      begin_write(kOwner));
  // The PBX is one hour ahead of UTC, and daylight saving adds another, so its 10:00 is two hours
  // later than UTC.
  EXPECT_STREQ(row.value().gmtcreatetime, "1577952000");  // 08:00 UTC
}

TEST_F(Store, MarkMovesOnlyOnceEveryAnnouncedRecordIsHandled) {
  // The newest call comes first, so the mark cannot simply be the start of the last record
  // handled.
  const std::string text =
      "<CallCdr><starttime>2020-01-02 11:00:00</starttime><linkedid>B</linkedid></CallCdr>"
      "<CallCdr><starttime>2020-01-02 10:00:00</starttime><linkedid>A</linkedid></CallCdr>";
  refuse_inserts_of("A");
  // B alone must not move the mark to 11:00, because A from 10:00 would then never be fetched
  // again.
  EXPECT_EQ(store_synchronised_cdrs(text, 2, true, begin_synchronisation()), -1);
  EXPECT_FALSE(store_notified_cdr({.dstchannel = "c", .starttime = "later", .linkedid = "A"},
                                  begin_write(kOwner)));
  EXPECT_EQ(mark(), "");
  Database().execute("DROP TRIGGER full");

  // Three records are announced but the text holds two. Both are stored, but the mark stays, since
  // the third may be an earlier call.
  EXPECT_EQ(store_synchronised_cdrs(text, 3, true, begin_synchronisation()), -1);
  EXPECT_EQ(rows().size(), 2U);
  EXPECT_EQ(mark(), "");

  // Both calls are in the store already. A record that is dropped as known counts as handled, so
  // the mark moves to the newest start and no row is added.
  EXPECT_EQ(store_synchronised_cdrs(text, 2, true, begin_synchronisation()), 0);
  EXPECT_EQ(rows().size(), 2U);
  EXPECT_EQ(mark(), "2020-01-02 11:00:00");
}

}  // namespace
}  // namespace quorin
