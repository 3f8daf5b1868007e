// The saved login under a host that keeps a storage folder for each user and moves between them.
#include <filesystem>
#include <future>
#include <string>

#include "runtime/cipher.h"
#include "runtime/md5.h"
#include "runtime/text.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using testing::HasSubstr;

// The session file under a storage folder, decrypted; empty when there is none or it can't be read.
std::string saved_login(const std::string& storage, const char* mark = kDeviceMark) {
  const std::string content = file_text(storage + "/databases/session.json");
  return des3_ecb(Direction::kDecrypt, content, mark).value_or("");
}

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

// Each round asks for a login of the folder's own user and moves to the other folder. The stand-in
// holds the login's acceptance until the moment the round is for: while the logout that cancels the
// login is under way or, for a login asked once the logout is over, after the path has moved and
// before the start-up that reads the next folder.
TEST_F(SavedLogin, LoginRacingALogoutAndAMoveSavesNothingIntoTheNextFolder) {
  const Folder second;
  ASSERT_EQ(sign_in(standin::kUser), 0);
  ASSERT_EQ(move_to(second.path()), 0);
  ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  const std::string firsts = user_of(standin::kUser);
  const std::string seconds = user_of(standin::kOtherUser);

  enum class Asked { kBeforeTheLogout, kAfterTheLogout };
  bool in_first = false;
  for (const Asked asked : {Asked::kBeforeTheLogout, Asked::kBeforeTheLogout,
                            Asked::kAfterTheLogout, Asked::kAfterTheLogout}) {
    const bool before = asked == Asked::kBeforeTheLogout;
    SCOPED_TRACE(before ? "asked before the logout" : "asked after the logout");
    const std::string& to = in_first ? second.path() : storage.path();
    const LoginInfo info = login_info(in_first ? standin::kUser : standin::kOtherUser);
    const size_t logins = pbx.count("LOGIN");
    const size_t logouts = pbx.count("LOGOUT");
    pbx.script_once("LOGIN", Answer::usual().held());
    if (!before) pbxapp_logout();
    auto login = std::async(std::launch::async, [&info] {
      return pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, nullptr, "custom");
    });
    pbx.wait_for("LOGIN", logins + 1);
    if (before) {
      pbx.script_once("LOGOUT", Answer::usual().held());
      auto logout = std::async(std::launch::async, pbxapp_logout);
      pbx.wait_for("LOGOUT", logouts + 1);
      pbx.release();
      EXPECT_EQ(login.get(), 1);
      logout.get();
      pbxapp_set_storage_path(to.c_str());
    } else {
      pbxapp_set_storage_path(to.c_str());
      pbx.release();
      login.get();
    }
    const AppInfo app = app_info();
    ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
    in_first = !in_first;

    EXPECT_THAT(saved_login(storage.path()), HasSubstr(firsts));
    EXPECT_THAT(saved_login(second.path()), HasSubstr(seconds));
  }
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
