// The saved login under a host that keeps a storage folder for each user and moves between them.
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "runtime/cipher.h"
#include "runtime/md5.h"
#include "runtime/text.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using testing::HasSubstr;
using testing::Not;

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

  // A call record that the host makes for the user signed in.
  static bool insert_record() {
    Cdr record{.isread = "no", .type = "local"};
    set_text(record.gmtcreatetime, "1700000000");
    void* stored = pbxapp_cdr_insert(&record);
    const bool inserted = stored != nullptr;
    pbxapp_free(&stored);
    return inserted;
  }

  // The user of each row in that folder's store.
  static std::vector<std::string> users_of_rows(const std::string& folder) {
    std::vector<std::string> users;
    for (const StoreRow& row : store_rows(folder)) users.push_back(row.user);
    return users;
  }

  // The first user signs in and out in the first folder, and the host then names the second one
  // without starting the library again.
  void sign_in_and_out_and_name(const Folder& next) {
    ASSERT_EQ(move_to(storage.path()), 0);
    ASSERT_EQ(sign_in(standin::kUser), 0);
    ASSERT_EQ(pbxapp_logout(), 0);
    ASSERT_EQ(pbxapp_set_storage_path(next.path().c_str()), 0);
    events.clear();
    pbx.forget();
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
      // Asked before the move, it may sign in; the start-up that follows wants nobody signed in.
      if (login.get() == 0) {
        EXPECT_EQ(pbxapp_logout(), 0);
      }
    }
    const AppInfo app = app_info();
    ASSERT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
    in_first = !in_first;

    EXPECT_THAT(saved_login(storage.path()), HasSubstr(firsts));
    EXPECT_THAT(saved_login(second.path()), HasSubstr(seconds));
  }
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

// The login in memory is the folder's that it was read from: the next folder's user signs in, with
// what that folder's file holds, and the store keeps that user's records.
TEST_F(SavedLogin, CachedLoginAfterAMoveByThePathAloneIsTheNextFoldersOwn) {
  const Folder second;
  ASSERT_EQ(move_to(second.path()), 0);
  ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  ASSERT_TRUE(insert_record());
  sign_in_and_out_and_name(second);

  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  events.wait_for(EVENT_LOGIN_SUCCESS);
  EXPECT_STREQ(pbx.wait_for("LOGIN").record<LoginData>().username, standin::kOtherUser);
  EXPECT_THAT(saved_login(second.path()), HasSubstr(user_of(standin::kOtherUser)));
  EXPECT_EQ(users_of_rows(second.path()), std::vector<std::string>{standin::kOtherUser});
}

TEST_F(SavedLogin, CachedLoginAfterAMoveByThePathAloneToAFolderWithoutALoginFindsNone) {
  const Folder second;
  sign_in_and_out_and_name(second);

  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  events.wait_for(EVENT_PASSWORD_NULL);
  EXPECT_EQ(pbx.count("LOGIN"), 0U);
  EXPECT_EQ(pbxapp_passwd_is_null(), 1);
  EXPECT_THAT(saved_login(second.path()), Not(HasSubstr(R"("username":"1001")")));
  EXPECT_THAT(saved_login(storage.path()), HasSubstr(user_of(standin::kUser)));
}

// The folder that a move by the path alone names is not this process's until a start-up takes it:
// the login that the host types goes on, and is saved there only after that start-up.
TEST_F(SavedLogin, LoginByUserInputAfterAMoveByThePathAloneIsSavedInTheNextFolderOnceItIsTaken) {
  const Folder second;
  sign_in_and_out_and_name(second);
  ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  EXPECT_THAT(saved_login(second.path()), Not(HasSubstr(R"("username":")")));
  EXPECT_THAT(saved_login(storage.path()), HasSubstr(user_of(standin::kUser)));

  ASSERT_EQ(pbxapp_logout(), 0);
  ASSERT_EQ(move_to(second.path()), 0);
  ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  EXPECT_THAT(saved_login(second.path()), HasSubstr(user_of(standin::kOtherUser)));
  EXPECT_THAT(saved_login(storage.path()), HasSubstr(user_of(standin::kUser)));
}

}  // namespace
}  // namespace quorin::test
