// One storage folder, one process: a second process on the folder is refused and changes nothing.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <set>

#include "runtime/cipher.h"
#include "runtime/md5.h"
#include "runtime/text.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

namespace fs = std::filesystem;

constexpr int kFolderHeldElsewhere = -3;

std::string command_for(const std::string& arguments) {
  return "exec '" + std::string(SECOND_HOST) + "' " + arguments;
}

// The exit code of second_host, or -1 when it did not exit.
int run_second(const std::string& arguments) {
  const int status = std::system(command_for(arguments).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int probe(const std::string& storage) {
  return run_second("probe '" + storage + "'");
}
constexpr int kTaken = 0;
constexpr int kRefused = 1;

// A second_host that holds a folder, with a child of its own, until it is killed.
class Holder {
 public:
  explicit Holder(const std::string& storage)
      : output_(popen(command_for("hold '" + storage + "'").c_str(), "r")) {
    char line[64] = {};
    if (output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr) {
      std::sscanf(line, "held %d %d", &pid_, &child_);
    }
  }
  ~Holder() {
    kill_holder();
    if (child_ > 0) kill(child_, SIGKILL);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  bool holds() const { return pid_ > 0 && child_ > 0; }
  pid_t child() const { return child_; }

  // The status with which it ended.
  int kill_holder() {
    if (output_ == nullptr) return -1;
    if (pid_ > 0) kill(pid_, SIGKILL);
    const int status = pclose(output_);
    output_ = nullptr;
    return status;
  }

 private:
  FILE* output_;
  pid_t pid_ = 0;
  pid_t child_ = 0;
};

std::vector<std::string> stored_ids() {
  int count = 0;
  const Result<Cdr> rows(pbxapp_cdr_read(&count));
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) ids.emplace_back(rows.get()[i].linkedid);
  return ids;
}

// Every file below the directory, with its content.
std::map<std::string, std::string> files_under(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    // The lock file is never opened here: closing it would let this process's lock go.
    if (entry.is_regular_file() && entry.path().filename() != "quorin_sdk.lock") {
      files[entry.path()] = file_text(entry.path());
    }
  }
  return files;
}

mode_t mode_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

class OneFolder : public StartedUp {
 protected:
  int second_host_refused() const {
    return run_second(format("refused '%s' %d", storage.path().c_str(), pbx.port()));
  }

  // This process starts up on a folder of its own, and leaves `storage` free.
  void stand_aside() {
    pbxapp_set_storage_path(aside.path().c_str());
    ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  }

  const AppInfo app = app_info();
  ScratchDir aside;
  const std::string session_file = databases + "/session.json";

  void SetUp() override {
    fs::create_directory(aside / "databases");
    // A PBX of version "v1" hands the history over as a file.
    pbx.edit([](Company& company) {
      set_text(company.server_info.apiversion, "v1");
      company.call_records = standin::sample_call_records(20);
    });
  }
};

// Two users, one folder: the second is refused, and the first keeps its records, its saved login
// and its store, also when it signs in again after a change of the network.
TEST_F(OneFolder, SecondProcessWithAnotherUserIsRefusedAndLeavesTheFirstUsersRecords) {
  ASSERT_EQ(sign_in(), 0);
  ASSERT_EQ(pbxapp_sync_call_cdr(), 0);
  Cdr own{.linkedid = "own", .isread = "no", .type = "local", .gmtcreatetime = "1900000000"};
  ASSERT_TRUE(Result<Cdr>(pbxapp_cdr_insert(&own)));
  const std::vector<std::string> ids = stored_ids();
  ASSERT_EQ(ids.size(), pbx.company().call_records.size() + 1);
  const std::string saved = file_text(session_file);
  pbx.forget();

  EXPECT_EQ(second_host_refused(), 0);
  EXPECT_EQ(pbx.count("LOGIN"), 0u);
  EXPECT_EQ(stored_ids(), ids);
  EXPECT_EQ(file_text(session_file), saved);

  pbxapp_network_changed(NETWORK_LAN);
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  const auto sent = pbx.wait_for("LOGIN").record<LoginData>();
  EXPECT_STREQ(sent.username, standin::kUser);
  EXPECT_EQ(sent.password, md5_hex(standin::kPassword));
  EXPECT_EQ(stored_ids(), ids);
}

// The holder's first synchronisation is downloading when the second process starts.
TEST_F(OneFolder, RefusedStartUpDuringTheHoldersDownloadLeavesEveryFileAsItWas) {
  ASSERT_EQ(sign_in(), 0);
  HeldWeb web(pbx);
  auto sync = std::async(std::launch::async, pbxapp_sync_call_cdr);
  ASSERT_TRUE(web.wait_for_request());
  const auto files = files_under(storage.path());
  ASSERT_TRUE(files.contains(storage / "cdr.xml"));

  EXPECT_EQ(second_host_refused(), 0);
  EXPECT_EQ(files_under(storage.path()), files);
  web.release();
  EXPECT_EQ(sync.get(), 0);
  EXPECT_EQ(stored_ids().size(), pbx.company().call_records.size());
}

// Killed, the holder leaves the folder to the next start-up, though a child of its own lives on.
TEST_F(OneFolder, FolderOfAKilledHolderGoesToTheNextStartUpWithItsSavedLogin) {
  ASSERT_EQ(sign_in(), 0);
  pbxapp_logout();
  stand_aside();
  Holder holder(storage.path());
  ASSERT_TRUE(holder.holds());
  EXPECT_EQ(start_up(), kFolderHeldElsewhere);

  const int status = holder.kill_holder();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_EQ(kill(holder.child(), 0), 0);
  ASSERT_EQ(start_up(), 0);
  EXPECT_EQ(pbxapp_passwd_is_null(), 0);
  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  EXPECT_STREQ(events.wait_for(EVENT_LOGIN_SUCCESS, 2).as<ServerInfo>().username, standin::kUser);
}

// A move and a start-up hand the hold over; a start-up that is refused leaves none held.
TEST_F(OneFolder, MoveAndStartUpHandTheHoldOver) {
  const ScratchDir next;
  fs::create_directory(next / "databases");
  EXPECT_EQ(probe(storage.path()), kRefused);
  EXPECT_EQ(probe(next.path()), kTaken);

  pbxapp_set_storage_path(next.path().c_str());
  ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  EXPECT_EQ(probe(storage.path()), kTaken);
  EXPECT_EQ(probe(next.path()), kRefused);

  // The same folder again, and a move away and back by the path alone, keep it.
  ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  pbxapp_set_storage_path(storage.path().c_str());
  pbxapp_set_storage_path(next.path().c_str());
  EXPECT_EQ(probe(next.path()), kRefused);

  Holder holder(aside.path());
  ASSERT_TRUE(holder.holds());
  pbxapp_set_storage_path(aside.path().c_str());
  EXPECT_EQ(pbxapp_init_app_info(&app, nullptr), kFolderHeldElsewhere);
  EXPECT_EQ(probe(next.path()), kTaken);
  EXPECT_EQ(sign_in(), 1);
  int count = -1;
  EXPECT_EQ(Result<Cdr>(pbxapp_cdr_read(&count)), nullptr);

  // Until a start-up takes a folder again.
  pbxapp_set_storage_path(next.path().c_str());
  ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  EXPECT_EQ(sign_in(), 0);
  EXPECT_EQ(probe(next.path()), kRefused);
}

// Both processes start up again and again at once.
TEST_F(OneFolder, StartUpsOfTwoProcessesAtOnceLeaveTheFolderToItsHolder) {
  ASSERT_EQ(sign_in(), 0);
  pbxapp_logout();
  const std::string stop = aside / "stop";
  FILE* other = popen(
      command_for(format("repeat '%s' '%s'", storage.path().c_str(), stop.c_str())).c_str(), "r");
  ASSERT_NE(other, nullptr);
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof line, other), nullptr);
  for (int round = 1; round <= 200 && !HasFailure(); ++round) {
    ASSERT_EQ(start_up(), 0) << round;
    ASSERT_EQ(pbxapp_passwd_is_null(), 0) << round;
  }
  put_file(stop, "");
  const int status = pclose(other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  EXPECT_STREQ(events.wait_for(EVENT_LOGIN_SUCCESS, 2).as<ServerInfo>().username, standin::kUser);
}

// An older release's session file, for kUser with the stand-in's password.
void put_older_session_file(const std::string& storage) {
  std::string image(4288, '\0');
  image.replace(64, 4, standin::kUser);
  image.replace(128, strlen(standin::kPassword), standin::kPassword);
  put_file(storage + "/user.session",
           des3_ecb(Direction::kEncrypt, add_pad(image, 8), kDeviceMark).value());
}

// After an upgrade two processes start at once: one takes the folder and migrates, and the older
// login is never lost.
TEST_F(OneFolder, TwoStartUpsAtOnceAfterAnUpgradeMigrateTheOlderLoginOnce) {
  for (int round = 1; round <= 10 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    const ScratchDir fresh;
    fs::create_directory(fresh / "databases");
    put_older_session_file(fresh.path());
    const std::string stop = fresh / "stop";
    const std::string command =
        command_for(format("upgrade '%s' '%s'", fresh.path().c_str(), stop.c_str()));
    FILE* first = popen(command.c_str(), "r");
    FILE* second = popen(command.c_str(), "r");
    ASSERT_TRUE(first != nullptr && second != nullptr);
    std::multiset<std::string> said;
    for (FILE* other : {first, second}) {
      char line[64] = {};
      said.insert(std::fgets(line, sizeof line, other) != nullptr ? line : "");
    }
    put_file(stop, "");
    pclose(first);
    pclose(second);
    EXPECT_EQ(said, (std::multiset<std::string>{"refused\n", "took with the login\n"}));

    pbxapp_set_storage_path(fresh.path().c_str());
    ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
    EXPECT_EQ(pbxapp_passwd_is_null(), 0);
    EXPECT_TRUE(fs::exists(fresh / "user.session.bak"));
    pbxapp_set_storage_path(storage.path().c_str());
    ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  }
}

// The store, the log and the downloads are made for the user alone, and older ones are narrowed.
TEST_F(OneFolder, StoreLogAndDownloadsAreTheUsersAloneWhateverTheUmask) {
  const mode_t before = umask(0);
  for (const mode_t mask : {022, 002}) {
    SCOPED_TRACE(mask);
    umask(mask);
    const ScratchDir fresh;
    fs::create_directory(fresh / "databases");
    pbxapp_set_storage_path(fresh.path().c_str());
    ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
    ASSERT_EQ(sign_in(), 0);
    {
      HeldWeb web(pbx);
      auto sync = std::async(std::launch::async, pbxapp_sync_call_cdr);
      ASSERT_TRUE(web.wait_for_request());
      EXPECT_EQ(mode_of(fresh / "cdr.xml"), 0600u);
      web.release();
      EXPECT_EQ(sync.get(), 0);
    }
    const std::vector<std::string> own = {fresh / "sdk.log", fresh / "databases/quorin_sdk.db",
                                          fresh / "databases/session.json"};
    for (const std::string& file : own) EXPECT_EQ(mode_of(file), 0600u) << file;

    pbxapp_logout();
    for (const std::string& file : own) chmod(file.c_str(), 0644);
    ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
    for (const std::string& file : own) EXPECT_EQ(mode_of(file), 0600u) << file;
    pbx.forget();
  }
  umask(before);
}

}  // namespace
}  // namespace quorin::test
