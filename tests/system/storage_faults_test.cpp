// A process that is killed while it writes, and storage that takes nothing more.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "runtime/cipher.h"
#include "runtime/md5.h"
#include "runtime/text.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

namespace fs = std::filesystem;

// The linked ids, newest first.
std::vector<std::string> stored_calls() {
  int count = 0;
  const Result<Cdr> rows(pbxapp_cdr_read(&count));
  std::vector<std::string> ids(count);
  for (int i = 0; i < count; ++i) ids[i] = rows.get()[i].linkedid;
  return ids;
}

std::string stored_password() {
  LoginInfo info{};
  pbxapp_login_sync_with_cache_info(&info, nullptr, nullptr, NETWORK_NONE, "custom");
  return info.password;
}

// Returns the last number that the writer confirmed, or `confirmed` if there was none.
int run_writer_until_killed(const ScratchDir& storage, int change, int confirmed) {
  const std::string command =
      format("exec '%s' '%s' %d", STORAGE_WRITER, storage.path().c_str(), change);
  FILE* output = popen(command.c_str(), "r");
  for (char line[16]; std::fgets(line, sizeof line, output) != nullptr;) confirmed = to_int(line);
  const int status = pclose(output);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  return confirmed;
}

TEST(KilledProcess, LeavesAReadableSessionAndStoreWhereverItStops) {
  const ScratchDir storage;
  fs::create_directory(storage / "databases");
  const AppInfo app = Host::app_info();
  int confirmed = 0;
  int saves_cut = 0;
  int transactions_cut = 0;

  for (int change = 1; change <= 70 && !HasFailure(); ++change) {
    SCOPED_TRACE(change);
    confirmed = run_writer_until_killed(storage, change, confirmed);
    saves_cut += fs::exists(storage / "databases/session.json-bak");
    transactions_cut += fs::exists(storage / "databases/quorin_sdk.db-journal");

    // A copy, so that the next writer finds the files as the kill left them.
    const ScratchDir copy;
    fs::copy(storage.path(), copy.path(), fs::copy_options::recursive);
    pbxapp_set_storage_path(copy.path().c_str());
    ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);

    std::vector<std::string> calls;
    for (int number = confirmed; number > 0 && calls.size() < 100; --number) {
      calls.push_back(std::to_string(number));
    }
    EXPECT_EQ(stored_calls(), calls);
    if (confirmed == 0) continue;
    EXPECT_THAT(stored_password(), testing::AnyOf(md5_hex(std::to_string(confirmed)),
                                                  md5_hex(std::to_string(confirmed + 1))));
  }
  EXPECT_GT(confirmed, 0);
  EXPECT_GT(saves_cut, 0);
  EXPECT_GT(transactions_cut, 0);
}

// An older release's session file, for user 1001 with that password.
void put_older_session_file(const ScratchDir& storage, std::string_view password) {
  std::string image(4288, '\0');
  image.replace(64, 4, "1001");
  image.replace(128, password.size(), password);
  const auto content = des3_ecb(Direction::kEncrypt, add_pad(image, 8), kDeviceMark);
  ASSERT_TRUE(content);
  put_file(storage / "user.session", *content);
}

// Wherever the kill falls, the next start-up finds the older login, migrated or still waiting.
TEST(KilledProcess, LeavesTheOlderLoginToMigrateWhereverTheMigrationStops) {
  const AppInfo app = Host::app_info();
  UpgradeInfo upgrade{};
  set_text(upgrade.devicemark, kDeviceMark);
  int change = 1;
  for (; change <= 100 && !HasFailure(); ++change) {
    SCOPED_TRACE(change);
    const ScratchDir storage;
    fs::create_directory(storage / "databases");
    put_older_session_file(storage, "Harbour-7-Lights");
    const std::string command =
        format("exec '%s' '%s' %d migrate", STORAGE_WRITER, storage.path().c_str(), change);
    const int status = std::system(command.c_str());
    pbxapp_set_storage_path(storage.path().c_str());
    ASSERT_EQ(pbxapp_init_app_info(&app, &upgrade), 0);
    EXPECT_EQ(stored_password(), md5_hex("Harbour-7-Lights"));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  // The start-up was killed at each of its changes before it got through once.
  EXPECT_GT(change, 3);
  EXPECT_LE(change, 100);
}

enum class Fault { kFull, kReadOnly };

// For as long as it lives, for root too.
class Unwritable {
 public:
  Unwritable(Fault fault, const ScratchDir& storage) : root_(storage.path()) {
    getrlimit(RLIMIT_FSIZE, &limit_);
    if (fault == Fault::kFull) {
      // Not 0, so that a write begins and is then cut short.
      const rlimit few_bytes{4, limit_.rlim_max};
      std::signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &few_bytes);
      return;
    }
    set_writable(false);
    if (user_ == 0) {
      EXPECT_EQ(seteuid(kNobody), 0);
    }
  }

  ~Unwritable() {
    setrlimit(RLIMIT_FSIZE, &limit_);
    EXPECT_EQ(seteuid(user_), 0);
    prctl(PR_SET_DUMPABLE, 1);  // a change of user clears it, and the leak check needs it
    set_writable(true);
  }

 private:
  static constexpr uid_t kNobody = 65534;

  void set_writable(bool writable) const {
    std::vector<fs::path> paths(fs::recursive_directory_iterator(root_), {});
    paths.push_back(root_);
    for (const fs::path& path : paths) {
      if (user_ == 0) {
        EXPECT_EQ(chown(path.c_str(), writable ? user_ : kNobody, -1), 0);
      }
      fs::permissions(path, fs::perms::owner_write,
                      writable ? fs::perm_options::add : fs::perm_options::remove);
    }
  }

  const fs::path root_;
  const uid_t user_ = geteuid();
  rlimit limit_{};
};

class UnwritableStorage : public testing::TestWithParam<Fault>, public Host {
 protected:
  UnwritableStorage() : Host(Start::kLater) {}

  static Result<Cdr> insert(const char* linkedid) {
    Cdr record{.isread = "no", .type = "local", .gmtcreatetime = "1700000000"};
    set_text(record.linkedid, linkedid);
    return Result<Cdr>(pbxapp_cdr_insert(&record));
  }
};

TEST_P(UnwritableStorage, FirstStartAndLoginWorkWithoutAStore) {
  const Unwritable fault(GetParam(), storage);
  ASSERT_EQ(start_up(), 0);
  ASSERT_EQ(sign_in(), 0);
  EXPECT_FALSE(insert("a"));
  EXPECT_THAT(stored_calls(), testing::IsEmpty());
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
  EXPECT_EQ(pbxapp_set_debug_item2file("level", "3"), -1);
  EXPECT_EQ(pbxapp_logout(), 0);
  EXPECT_FALSE(fs::exists(databases + "/session.json"));
}

TEST_P(UnwritableStorage, FirstLoginWithoutRoomKeepsTheUsersOwnCallsOnceThereIsRoom) {
  {
    const Unwritable fault(GetParam(), storage);
    ASSERT_EQ(start_up(), 0);
    ASSERT_EQ(sign_in(), 0);
  }
  EXPECT_TRUE(insert("a"));
  const std::vector<CallCdr> calls = standin::sample_call_records(2);
  pbx.notify(EVENT_CDR_UPDATED, standin::xml(calls.at(1)));
  EXPECT_STREQ(events.wait_for(EVENT_CDR_UPDATED).as<Cdr>().linkedid, calls.at(1).linkedid);
  EXPECT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(stored_calls().size(), pbx.company().call_records.size() + 1);

  // The store now names its user, so the next one is shown none of it.
  ASSERT_EQ(pbxapp_logout(), 0);
  ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  EXPECT_THAT(stored_calls(), testing::IsEmpty());
}

TEST_P(UnwritableStorage, WritesFailAndKeepWhatWasStored) {
  ASSERT_EQ(start_up(), 0);
  ASSERT_EQ(sign_in(), 0);
  const Result<Cdr> row = insert("a");
  ASSERT_TRUE(row);
  const std::string photo = storage / "photo.jpg";
  const std::string policy = storage / "privacypolicy.html";
  for (const std::string& path : {photo, policy}) put_file(path, "older");
  {
    const Unwritable fault(GetParam(), storage);
    EXPECT_FALSE(insert("b"));
    set_text(row->isread, "yes");
    EXPECT_EQ(pbxapp_update_cdr_status(row.get(), 0), -2);
    EXPECT_EQ(pbxapp_update_cdr_status(nullptr, 1), -2);
    EXPECT_EQ(pbxapp_update_cdr_status_by_linkedid(row.get()), -2);
    EXPECT_EQ(pbxapp_delete_cdr(row->id), -2);
    EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
    pbx.notify(EVENT_CDR_UPDATED, standin::xml(standin::sample_call_records(1)));
    settle();
    EXPECT_EQ(events.count(EVENT_CDR_UPDATED), 0U);
    EXPECT_THAT(stored_calls(), testing::ElementsAre("a"));

    EXPECT_EQ(pbxapp_get_user_photo("1001.jpg", photo.c_str()), -1);
    EXPECT_EQ(pbxapp_get_privacypolicy("en"), -1);
    EXPECT_EQ(Result<char>(pbxapp_get_all_ext_detailed_info_by_json(0)), nullptr);
    for (const std::string& path : {photo, policy}) EXPECT_EQ(file_text(path), "older");

    pbxapp_logout();
    ASSERT_EQ(start_up(), 0);
    EXPECT_EQ(stored_password(), md5_hex(standin::kPassword));
  }
  // With room again, the same calls succeed, and no record was skipped.
  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(pbxapp_sync_call_cdr(), 0);
  EXPECT_EQ(stored_calls().size(), pbx.company().call_records.size() + 1);
  EXPECT_EQ(pbxapp_get_user_photo("1001.jpg", photo.c_str()), 0);
  EXPECT_EQ(pbxapp_get_privacypolicy("en"), 0);
  EXPECT_NE(Result<char>(pbxapp_get_all_ext_detailed_info_by_json(0)), nullptr);
}

TEST_P(UnwritableStorage, LoginThatCouldNotBeSavedStillComesBack) {
  ASSERT_EQ(start_up(), 0);
  pbxapp_init_login_info(nullptr, "", 0, "", 0, standin::kUser, "an older password");
  const Unwritable fault(GetParam(), storage);
  ASSERT_EQ(sign_in(), 0);
  pbxapp_network_changed(NETWORK_LAN);
  EXPECT_EQ(pbx.wait_for("LOGIN", 2).record<LoginData>().password, md5_hex(standin::kPassword));
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  pbxapp_logout();
}

TEST_P(UnwritableStorage, NextUserSeesAndChangesNoneOfTheCallsThatCouldNotBeCleared) {
  ASSERT_EQ(start_up(), 0);
  ASSERT_EQ(sign_in(), 0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  const Result<Cdr> unread = insert("a");
  ASSERT_TRUE(unread);
  const std::vector<std::string> first_users = stored_calls();
  {
    const Unwritable fault(GetParam(), storage);
    ASSERT_EQ(sign_in(standin::kOtherUser), 0);
    EXPECT_THAT(stored_calls(), testing::IsEmpty());
  }
  // With room again, the store is still the first user's until a login makes it the second's.
  EXPECT_THAT(stored_calls(), testing::IsEmpty());
  EXPECT_EQ(pbxapp_cdr_linkedid_isexist("a"), -2);
  EXPECT_FALSE(insert("b"));
  EXPECT_EQ(pbxapp_update_cdr_status(nullptr, 1), 0);
  EXPECT_EQ(pbxapp_update_cdr_status(unread.get(), 0), -1);
  EXPECT_EQ(pbxapp_delete_cdr(unread->id), 0);
  EXPECT_EQ(pbxapp_sync_call_cdr(), -1);
  pbx.notify(EVENT_CDR_UPDATED, standin::xml(standin::sample_call_records(1)));
  settle();
  EXPECT_EQ(events.count(EVENT_CDR_UPDATED), 0U);

  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(stored_calls(), first_users);
  EXPECT_EQ(pbxapp_cdr_linkedid_isexist("a"), 0) << "still unread";
}

// The copy of a login that could not be saved is that folder's, not the next one's.
TEST_P(UnwritableStorage, NextFolderSignsInWithItsOwnLoginAfterASaveThatFailed) {
  constexpr char kOtherPassword[] = "Other-Harbour-2";
  pbx.edit(
      [&](Company& company) { company.accounts[standin::kOtherUser].password = kOtherPassword; });
  const ScratchDir next;
  fs::create_directory(next / "databases");
  pbxapp_set_storage_path(next.path().c_str());
  const AppInfo app = app_info();
  ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  ASSERT_EQ(sign_in(standin::kOtherUser, kOtherPassword), 0);
  ASSERT_EQ(pbxapp_logout(), 0);

  ASSERT_EQ(start_up(), 0);
  {
    const Unwritable fault(GetParam(), storage);
    ASSERT_EQ(sign_in(), 0);
    pbxapp_logout();
  }
  // By the path alone, and then as the header asks.
  for (const bool start : {false, true}) {
    SCOPED_TRACE(start);
    pbxapp_set_storage_path(next.path().c_str());
    if (start) {
      ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
    }
    pbx.forget();
    LoginInfo info = login_info(standin::kOtherUser, "");
    ASSERT_EQ(pbxapp_login_sync_with_cache_info(&info, nullptr, nullptr, NETWORK_LAN, "custom"), 0);
    const auto sent = pbx.wait_for("LOGIN").record<LoginData>();
    EXPECT_STREQ(sent.username, standin::kOtherUser);
    EXPECT_EQ(sent.password, md5_hex(kOtherPassword));
    pbxapp_logout();
    const std::string saved = file_text(next / "databases/session.json");
    EXPECT_THAT(des3_ecb(Direction::kDecrypt, saved, kDeviceMark).value_or(""),
                testing::HasSubstr(format(R"("username":"%s","password":"%s")", standin::kOtherUser,
                                          md5_hex(kOtherPassword).c_str())));
    pbxapp_set_storage_path(storage.path().c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(, UnwritableStorage, testing::Values(Fault::kFull, Fault::kReadOnly),
                         [](const auto& test) {
                           return test.param == Fault::kFull ? "Full" : "ReadOnly";
                         });

}  // namespace
}  // namespace quorin::test
