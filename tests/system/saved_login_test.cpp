// The saved login under a host that keeps a storage folder for each user and moves between them.
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "runtime/cipher.h"
#include "runtime/md5.h"
#include "runtime/text.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// A second storage folder, made as a host makes it.
struct Folder {
  Folder() { std::filesystem::create_directory(dir / "databases"); }
  const std::string& path() const { return dir.path(); }
  ScratchDir dir;
};

class SavedLogin : public StartedUp {
 protected:
  // Moves the storage as the header asks: logged out, the path, then a start-up.
  static int move_to(const std::string& path, const AppInfo& app = app_info()) {
    pbxapp_logout();
    pbxapp_set_storage_path(path.c_str());
    return pbxapp_init_app_info(&app, nullptr);
  }

  static std::string user_of(std::string_view user) {
    return format(R"("username":"%s","password":"%s")", std::string(user).c_str(),
                  md5_hex(standin::kPassword).c_str());
  }
};

TEST_F(SavedLogin, LoginRacingALogoutAndAMoveSavesNothingIntoTheNextFolder) {
  const Folder second;
  ASSERT_EQ(sign_in(standin::kUser), 0);
  ASSERT_EQ(move_to(second.path()), 0);
  ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  const std::string firsts = user_of(standin::kUser);
  const std::string seconds = user_of(standin::kOtherUser);

  // Each round asks for a login of the folder's own user and moves to the other folder while the
  // login may be at any of its steps. The pause lets the login thread get to the library first.
  bool in_first = false;
  int round = 0;
  for (auto delay = 100us; round < 120 && !HasFailure(); ++round) {
    const std::string& to = in_first ? second.path() : storage.path();
    const LoginInfo info = login_info(in_first ? standin::kUser : standin::kOtherUser);
    std::promise<void> asked;
    std::jthread login([&] {
      asked.set_value();
      pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, nullptr, "custom");
    });
    asked.get_future().wait();
    std::this_thread::sleep_for(delay);
    ASSERT_EQ(move_to(to), 0);
    login.join();
    in_first = !in_first;

    EXPECT_THAT(saved_login(storage.path()), HasSubstr(firsts)) << round;
    EXPECT_THAT(saved_login(second.path()), HasSubstr(seconds)) << round;
    delay = delay < 4ms ? delay * 5 / 4 : 100us;
  }
  EXPECT_EQ(round, 120);
}

// A direct user's addresses are the user's own, and a logout keeps them as they were given.
TEST_F(SavedLogin, DirectUsersCachedLoginAfterALogoutGoesStraightToThePbxAgain) {
  LoginInfo info = login_info();
  set_text(info.publicip, standin::kLoopback);
  info.publicport = pbx.port();
  ASSERT_EQ(pbxapp_login_by_user_input(&info, NETWORK_REMOTE, nullptr, nullptr, "custom"), 0);
  pbxapp_logout();

  const std::string saved = saved_login(storage.path());
  EXPECT_THAT(saved, HasSubstr(R"("loginflag":0,)"));
  EXPECT_THAT(saved, HasSubstr(format(R"("localip":"127.0.0.1","localport":%d,)"
                                      R"("publicip":"127.0.0.1","publicport":%d,"qcsip":"",)"
                                      R"("pbxidentify":"",)",
                                      pbx.port(), pbx.port())));
  pbxapp_login_asyn_with_cache_info(NETWORK_REMOTE);
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  EXPECT_EQ(pbx.connections_accepted(), 2);
}

TEST_F(SavedLogin, StartUpUnderAnotherDeviceMarkLeavesTheSavedLoginForTheRightOne) {
  ASSERT_EQ(sign_in(), 0);
  pbxapp_logout();
  const std::string saved = saved_login(storage.path());
  ASSERT_THAT(saved, HasSubstr(user_of(standin::kUser)));

  AppInfo foreign = app_info();
  set_text(foreign.devicemark, "device-of-another-user");
  ASSERT_EQ(start_up(foreign), 0);
  EXPECT_EQ(pbxapp_passwd_is_null(), 1);
  EXPECT_EQ(saved_login(storage.path()), saved);

  ASSERT_EQ(start_up(), 0);
  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  EXPECT_EQ(pbx.wait_for("LOGIN", 2).record<LoginData>().password, md5_hex(standin::kPassword));
}

// What the start-up leaves alone, a login under that mark may take: it is the user's new login.
TEST_F(SavedLogin, LoginUnderAnotherDeviceMarkReplacesTheFileThatItCantRead) {
  ASSERT_EQ(sign_in(standin::kUser), 0);
  pbxapp_logout();
  AppInfo foreign = app_info();
  set_text(foreign.devicemark, "device-of-another-user");
  ASSERT_EQ(start_up(foreign), 0);

  ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  EXPECT_THAT(saved_login(storage.path(), foreign.devicemark),
              HasSubstr(user_of(standin::kOtherUser)));
}

}  // namespace
}  // namespace quorin::test
