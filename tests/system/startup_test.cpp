#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "runtime/cipher.h"
#include "runtime/text.h"
#include "tests/support/process.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

namespace fs = std::filesystem;
using std::filesystem::exists;
using testing::HasSubstr;

// A path of `length` characters below `base`, in components short enough for any file system, and
// made with its databases directory as a host would.
std::string make_storage_of_length(const std::string& base, size_t length, char fill) {
  std::string path = base + std::string(length - base.size(), fill);
  for (size_t at = base.size(); at < length - 1; at += 100) path[at] = '/';
  fs::create_directories(path + "/databases");
  return path;
}

std::vector<std::string> files_under(const std::string& directory) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_directory()) files.push_back(entry.path());
  }
  return files;
}

class Startup : public testing::Test, public Host {
 protected:
  Startup() : Host(Start::kLater) {
    pbxapp_set_storage_path(storage.path().c_str());
    set_text(upgrade.localip, standin::kLoopback);
    upgrade.localport = pbx.port();
    set_text(upgrade.devicemark, kDeviceMark);
  }

  void put_old_file() const {
    std::string image(4288, '\0');
    image.replace(64, 4, standin::kUser);
    image.replace(128, strlen(standin::kPassword), standin::kPassword);
    put_file(old_file, des3_ecb(Direction::kEncrypt, add_pad(image, 8), kDeviceMark).value());
  }

  std::string saved_json() const {
    return des3_ecb(Direction::kDecrypt, file_text(new_file), kDeviceMark).value_or("");
  }

  UpgradeInfo upgrade{};
  const std::string old_file = storage / "user.session";
  const std::string new_file = databases + "/session.json";
};

TEST_F(Startup, IosHostSendsItsTokenForBothPushServices) {
  EXPECT_EQ(pbxapp_init_app_info(nullptr, &upgrade), -1);
  AppInfo app = app_info();
  set_text(app.useragent, "ios");
  ASSERT_EQ(start_up(app), 0);
  EXPECT_TRUE(exists(new_file));
  ASSERT_EQ(sign_in(), 0);
  const auto sent = pbx.wait_for("LOGIN").record<LoginData>();
  EXPECT_THAT(
      (std::vector<std::string>{sent.pushmode, sent.tokenid, sent.push2mode, sent.token2id}),
      testing::ElementsAre("apns", kPushToken, "apns", kPushToken));
}

TEST_F(Startup, SecondStartKeepsTheStoredLogin) {
  ASSERT_EQ(start_up(), 0);
  ASSERT_EQ(sign_in(), 0);
  pbxapp_android_background();
  pbxapp_logout();
  ASSERT_EQ(start_up(), 0);
  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
}

// A process killed while it downloaded a bulk file never came back to remove it.
TEST_F(Startup, RemovesTheHalfDownloadsThatAKilledProcessLeft) {
  const std::vector<std::string> half = {storage / "cdr.xml", storage / "extdetail.json"};
  for (const std::string& file : half) put_file(file, "cut short");
  ASSERT_EQ(start_up(), 0);
  for (const std::string& file : half) EXPECT_FALSE(exists(file)) << file;
}

// Each is someone's, or a mistake to be put right by hand: no start-up takes it for no file.
TEST_F(Startup, SessionFileTooLongToReadOrAFifoIsKeptAndStartUpReturnsAtOnce) {
  const std::string too_long((1 << 20) + 8, 'x');
  put_file(new_file, too_long);
  ASSERT_EQ(start_up(), 0);
  EXPECT_TRUE(file_text(new_file) == too_long);

  fs::remove(new_file);
  ASSERT_EQ(mkfifo(new_file.c_str(), 0600), 0);
  auto started = std::async(std::launch::async, [&] { return start_up(); });
  const bool at_once = started.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Opening the other end lets a start-up that waits there go on, so that the test can end.
  for (int open = 0;
       open < 100 && started.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
       ++open) {
    ::close(::open(new_file.c_str(), O_WRONLY | O_NONBLOCK));
  }
  EXPECT_TRUE(at_once);
  EXPECT_EQ(started.get(), 0);
  EXPECT_TRUE(fs::is_fifo(new_file));
}

// A file left by a run as another user, that this one may not read. Root reads everything, so the
// other host drops to an unprivileged user before its start-up.
TEST_F(Startup, SessionFileThatTheHostsUserCantReadIsKept) {
  ASSERT_EQ(start_up(), 0);
  ASSERT_EQ(sign_in(), 0);
  ASSERT_EQ(pbxapp_logout(), 0);
  const std::string saved = file_text(new_file);
  ASSERT_THAT(saved_json(), HasSubstr(R"("username":"1001")"));
  for (const std::string& directory : {storage.path(), databases}) {
    fs::permissions(directory, fs::perms::all);
  }
  fs::permissions(new_file, fs::perms::none);

  {
    const StorageLent lent(storage.path());
    // The other host may take the folder, so that only the session file's own rule keeps the file.
    fs::permissions(databases + "/quorin_sdk.lock", fs::perms::all);
    EXPECT_EQ(std::system(other_host_command(OTHER_HOST, "stranger", storage.path()).c_str()), 0);
    EXPECT_EQ(file_text(new_file), saved);
    EXPECT_EQ(fs::status(new_file).permissions(), fs::perms::none);
  }
  // The user who may read it finds the login there.
  if (geteuid() == 0) {
    ASSERT_EQ(start_up(), 0);
    EXPECT_EQ(pbxapp_passwd_is_null(), 0);
  }
}

TEST_F(Startup, TimeZoneIsInWholeHoursFromMinusElevenToTwelve) {
  pbx.stop();
  for (const auto& [zone, hours] :
       {std::pair{"A-8", 8}, {"A+5", -5}, {"A-5:30", 5}, {"A-12", 12}, {"A-13", -11}}) {
    set_time_zone((std::string("ZZ") + zone).c_str());
    put_file(storage / "sdk.log", "");
    ASSERT_EQ(start_up(), 0);
    EXPECT_THAT(sdk_log(), HasSubstr(format("get localtimezone=%d\n", hours)));
  }
}

TEST_F(Startup, OlderSessionFileIsMigratedOnce) {
  put_old_file();
  ASSERT_EQ(start_up(app_info(), &upgrade), 0);
  EXPECT_FALSE(exists(old_file));
  EXPECT_TRUE(exists(old_file + ".bak"));
  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  events.wait_for(EVENT_LOGIN_SUCCESS);

  put_old_file();
  EXPECT_EQ(pbxapp_upgrade_data_sync(&upgrade), 0);
  EXPECT_TRUE(exists(old_file));
}

TEST_F(Startup, MigrationCalledOnItsOwnAfterAStartUpMigrates) {
  put_old_file();
  ASSERT_EQ(start_up(), 0);
  EXPECT_FALSE(exists(new_file));
  EXPECT_EQ(pbxapp_upgrade_data_sync(&upgrade), 0);
  EXPECT_TRUE(exists(old_file + ".bak"));
  ASSERT_EQ(start_up(), 0);
  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  EXPECT_STREQ(events.wait_for(EVENT_LOGIN_SUCCESS).as<ServerInfo>().username, standin::kUser);
}

TEST_F(Startup, MigrationOfARelayLoginNeedsTheIdentity) {
  EXPECT_EQ(pbxapp_upgrade_data_sync(nullptr), -1);
  EXPECT_EQ(pbxapp_upgrade_data_sync(&upgrade), 0);
  put_old_file();
  set_text(upgrade.mode, "qcs");
  EXPECT_EQ(pbxapp_upgrade_data_sync(&upgrade), -1);
  EXPECT_FALSE(exists(new_file));

  set_text(upgrade.pbxidentify, "PBX7");
  EXPECT_EQ(pbxapp_upgrade_data_sync(&upgrade), 0);
  EXPECT_THAT(saved_json(), HasSubstr(R"("loginflag":1,)"));
  EXPECT_THAT(saved_json(), HasSubstr(R"("pbxidentify":"PBX7",)"));
}

TEST_F(Startup, FailedMigrationChangesNothingAndCanRunAgain) {
  put_old_file();
  UpgradeInfo foreign = upgrade;
  set_text(foreign.devicemark, "another device");
  EXPECT_EQ(pbxapp_upgrade_data_sync(&foreign), -1);
  EXPECT_EQ(start_up(app_info(), &foreign), 0);
  EXPECT_FALSE(exists(new_file));

  std::filesystem::create_directory(new_file + "-bak");
  EXPECT_EQ(pbxapp_upgrade_data_sync(&upgrade), -1);
  EXPECT_TRUE(exists(old_file));
  std::filesystem::remove(new_file + "-bak");

  EXPECT_EQ(start_up(app_info(), &upgrade), 0);
  EXPECT_EQ(pbxapp_passwd_is_null(), 0);
}

// Cut to 255 characters, the names of the files would run together, and the store would overwrite
// the stored login.
TEST_F(Startup, StoragePathIsRefusedWhenOneOfItsFilesWouldNotFitWhole) {
  const std::string too_long = make_storage_of_length(storage.path(), 250, 'a');
  // The longest name is databases/session.json-bak.
  const std::string longest = make_storage_of_length(storage.path(), 255 - 27, 'b');
  const AppInfo app = app_info();

  ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  ASSERT_EQ(sign_in(), 0);
  pbxapp_logout();
  EXPECT_EQ(pbxapp_set_storage_path((longest + "b").c_str()), -1);
  EXPECT_EQ(pbxapp_set_storage_path(too_long.c_str()), -1);
  const size_t logged = sdk_log().size();
  ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  EXPECT_EQ(pbxapp_passwd_is_null(), 0);
  ASSERT_EQ(sign_in(), 0);
  EXPECT_THAT(files_under(too_long), testing::IsEmpty());
  EXPECT_TRUE(exists(new_file));
  EXPECT_GT(sdk_log().size(), logged);

  pbxapp_logout();
  ASSERT_EQ(pbxapp_set_storage_path(longest.c_str()), 0);
  ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  ASSERT_EQ(sign_in(), 0);
  EXPECT_TRUE(exists(longest + "/databases/session.json"));
  EXPECT_TRUE(exists(longest + "/databases/quorin_sdk.db"));
  EXPECT_TRUE(exists(longest + "/sdk.log"));
  EXPECT_THAT(files_under(too_long), testing::IsEmpty());
}

}  // namespace
}  // namespace quorin::test
