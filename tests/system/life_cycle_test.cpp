// Logging out, the background, callbacks that call back, many threads, and other processes.
#include <atomic>
#include <future>
#include <thread>

#include "runtime/text.h"
#include "tests/support/process.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using namespace std::chrono_literals;

// Starts from a library that is started up but not signed in, so each test chooses when and how
// the login happens. The helpers put a blocking call on another thread or inside a callback, or
// run a second process, and then check what a logout has left.
class LifeCycle : public StartedUp {
 protected:
  std::future<int> sign_in_aside(const LoginInfo& info) const {
    // The login is copied into the task, because callers pass temporaries that are gone before the
    // thread is done. The future waits for the login when it is destroyed, so no test ends with
    // one still running.
    return std::async(std::launch::async, [info] {
      return pbxapp_login_by_user_input(&info, NETWORK_BOTH, nullptr, nullptr, "custom");
    });
  }

  void expect_nothing_left() {
    EXPECT_EQ(pbxapp_is_login(), 0);
    // The PBX notices a closed connection a little later, so this is polled. The other two must
    // hold as soon as the logout has returned.
    EXPECT_TRUE(eventually([&] { return pbx.connections_open() == 0; }));
    EXPECT_THAT(last_cleanup(), testing::HasSubstr("work_num==0"));
  }

  // Tells how many tasks the latest logout left running.
  std::string last_cleanup() const {
    const std::string log = sdk_log();
    // The last such line belongs to the latest logout. Without one, rfind gives npos and substr
    // throws, so a logout must have come first.
    return log.substr(log.rfind("end clean up"));
  }

  // Runs the action inside the first callback for that event, and waits until it has returned.
  int in_callback(int id, const std::function<void()>& cause, const std::function<int()>& action) {
    // A packaged_task can't be copied but a std::function must be, hence the shared pointer. The
    // handler holds its own references, since it may outlive this call.
    auto task = std::make_shared<std::packaged_task<int()>>(action);
    auto taken = std::make_shared<std::atomic<bool>>();
    std::future<int> result = task->get_future();
    events.on_event([=](const Event& event) {
      // The flag is set before the action runs. An action that itself causes the same event, such
      // as a login within a login's callback, is therefore not started again, and running the task
      // twice would throw.
      if (event.id == id && !taken->exchange(true)) (*task)();
    });
    cause();
    return result.get();
  }

  // The exit status of a second host with the same storage.
  int run_other_process(const char* what) const {
    return run_other_host(OTHER_HOST, what, storage.path());
  }
};

TEST_F(LifeCycle, LogoutTellsThePbxAndKeepsTheStoredLogin) {
  // A logout with nobody signed in succeeds as well.
  EXPECT_EQ(pbxapp_logout(), 0);
  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(pbxapp_logout(), 0);
  expect_nothing_left();

  const auto sent = pbx.wait_for("LOGOUT").record<LoginData>();
  // The LOGOUT carries the same password field as the login, but no login type.
  EXPECT_STREQ(sent.password, pbx.wait_for("LOGIN").record<LoginData>().password);
  EXPECT_STREQ(sent.sdkversion, "2.4.7");
  EXPECT_STREQ(sent.logintype, "");
  EXPECT_EQ(pbxapp_passwd_is_null(), 0);
}

TEST_F(LifeCycle, LogoutDuringAnyStepMakesTheLoginReturnOne) {
  for (const char* method : {"PUBLICKEY", "EXCHANGEAESKEY", "LOGIN"}) {
    SCOPED_TRACE(method);
    // Otherwise wait_for could be satisfied by a request of an earlier round, and the logout would
    // come before the login has reached the step.
    pbx.forget();
    // Without an answer the login stays at this step until the logout ends it.
    pbx.script_once(method, Answer::silence());
    auto login = sign_in_aside(login_info());
    pbx.wait_for(method);
    pbxapp_logout();
    EXPECT_EQ(login.get(), 1);
    expect_nothing_left();
  }
  // None of the three broken-off logins may report anything to the host, neither success nor
  // failure.
  EXPECT_EQ(events.count(), 0u);
}

TEST_F(LifeCycle, AcceptanceThatArrivesDuringTheLogoutCountsForNothing) {
  // Both answers are held until the LOGOUT has reached the PBX. The acceptance thus arrives when
  // the logout is already under way, which is the moment this test is about.
  pbx.script_once("LOGIN", Answer::usual().held());
  pbx.script_once("LOGOUT", Answer::usual().held());
  auto login = sign_in_aside(login_info());
  pbx.wait_for("LOGIN");
  // This needs a thread of its own, because the logout's answer is released only further down, on
  // this one.
  auto logout = std::async(std::launch::async, pbxapp_logout);
  pbx.wait_for("LOGOUT");
  pbx.release();
  EXPECT_EQ(login.get(), 1);
  logout.get();
  expect_nothing_left();
  EXPECT_EQ(events.count(), 0u);
}

TEST_F(LifeCycle, LogoutDuringTheConnectTriesNoFurtherAddress) {
  LoginInfo info = login_info();
  // The PBX is reachable only by the second address. The logout comes once the log shows the
  // attempt at the first, so a connection accepted below would mean that the login went on to the
  // next.
  set_text(info.localip, "127.0.0.2");
  set_text(info.publicip, "127.0.0.1");
  info.publicport = pbx.port();
  auto login = sign_in_aside(info);
  EXPECT_TRUE(eventually([&] { return contains(sdk_log(), "start connect to server 127.0.0.2"); }));
  pbxapp_logout();
  EXPECT_EQ(login.get(), 1);
  EXPECT_EQ(pbx.connections_accepted(), 0);
  expect_nothing_left();
}

TEST_F(LifeCycle, LogoutAtAnyMomentOfALoginLeavesNothing) {
  // A LOGOUT that crosses a change of keys is lost, and would cost its time-out.
  pbx.edit([](Company& company) { set_text(company.server_info.srvaeskey, ""); });
  pbxapp_init_login_info(nullptr, "127.0.0.1", pbx.port(), "", 0, standin::kUser,
                         standin::kPassword);
  // The pause grows by a quarter plus 50 us each round: 0, 50, 112, 190 us and so on up to 100 ms.
  // Early steps of a login are thus sampled closely and later ones more coarsely.
  for (auto delay = 0us; delay < 100ms && !HasFailure(); delay = delay * 5 / 4 + 50us) {
    pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
    std::this_thread::sleep_for(delay);
    pbxapp_logout();
    EXPECT_EQ(pbxapp_is_login(), 0) << delay.count();
    EXPECT_THAT(last_cleanup(), testing::HasSubstr("work_num==0")) << delay.count();
  }
  // Some logins finish before their logout and may say so. An event of another kind would make the
  // two counts differ.
  EXPECT_EQ(events.count(), events.count(EVENT_LOGIN_SUCCESS));
}

TEST_F(LifeCycle, LoginsFromSeveralThreadsTakeTurns) {
  std::vector<std::future<int>> logins;
  for (const char* user : {"1001", "1002", "1003", "1004"}) {
    logins.push_back(sign_in_aside(login_info(user)));
  }
  // Each login succeeds and reports its own user, even though the next one takes its place. In the
  // end only one connection is left.
  for (auto& login : logins) EXPECT_EQ(login.get(), 0);
  std::vector<std::string> users;
  for (const Event& event : events.all()) users.emplace_back(event.as<ServerInfo>().username);
  EXPECT_THAT(users, testing::UnorderedElementsAre("1001", "1002", "1003", "1004"));
  EXPECT_TRUE(eventually([&] { return pbx.connections_open() == 1; }));
}

TEST_F(LifeCycle, EachOfManyThreadsGetsItsOwnReply) {
  ASSERT_EQ(sign_in(), 0);
  // The replies overtake each other.
  pbx.script("GET_SPECIFIC_EXT_INFO", [](const standin::Request& request) {
    // Replies are delayed by 0 to 60 ms according to their number: request 9 waits 60 ms and
    // request 10 not at all, so the later one is answered first.
    return Answer::usual().after(request.cseq % 5 * 15ms);
  });
  std::vector<std::thread> threads;
  for (int number = 1001; number <= 1024; ++number) {
    // Each thread owns its copy of the extension, as the loop variable changes while it runs.
    threads.emplace_back([extension = std::to_string(number)] {
      for (int round = 0; round < 4; ++round) {
        const Result<ExtContactDetail> contact(pbxapp_get_specific_ext_info(extension.c_str()));
        ASSERT_TRUE(contact);
        // A reply handed to the wrong thread would show as another extension here.
        EXPECT_EQ(contact->extension, extension);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST_F(LifeCycle, BackgroundClosesTheConnectionUntilTheForeground) {
  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(pbxapp_android_background(), 0);
  EXPECT_TRUE(eventually([&] { return pbx.connections_open() == 0; }));
  // A change of network in the background must not bring the connection back by itself. The order
  // of the two log lines below shows that the re-login started only after the return to the
  // foreground.
  pbxapp_network_changed(NETWORK_LAN);
  EXPECT_EQ(pbxapp_android_foreground(), 0);
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  const std::string log = sdk_log();
  EXPECT_LT(log.find("android real into foregroud"), log.find("relogin thread start"));
  // Going into the background drops the connection without telling the PBX of a logout.
  EXPECT_EQ(pbx.count("LOGOUT"), 0u);

  // This process may have been in the background before; a new one has not. It needs no folder,
  // and this one is signed in still.
  const ScratchDir elsewhere;
  EXPECT_EQ(std::system(other_host_command(OTHER_HOST, "foreground", elsewhere.path()).c_str()), 0);
  EXPECT_EQ(pbxapp_out_app(), 0);
  EXPECT_EQ(pbxapp_into_app(), 0);
}

TEST_F(LifeCycle, CallbackOfANotificationMayLogInSuspendAndLogOut) {
  const auto notify = [&] { pbx.notify(2010); };
  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(in_callback(2010, notify, [&] { return sign_in(standin::kOtherUser); }), 0);
  in_callback(2010, notify,
              [] { return pbxapp_android_background() + pbxapp_android_foreground(); });
  // The first success is from the sign-in, the second from the other user's login in the callback,
  // and the third from the return to the foreground.
  events.wait_for(EVENT_LOGIN_SUCCESS, 3);
  // The logout runs on the thread of the callback, so it must not wait for that callback to end.
  in_callback(2010, notify, pbxapp_logout);
  pbx.wait_for("LOGOUT");
  expect_nothing_left();
}

TEST_F(LifeCycle, CallbackOfALoginMayAskLogInSuspendAndLogOut) {
  const auto log_in = [&] { EXPECT_EQ(sign_in(), 0); };
  const auto relogin = [] { pbxapp_network_changed(NETWORK_LAN); };
  pbx.edit([](Company& company) { company.contact_version = 42; });
  // The request is made while the login's callback is still running, so its reply has to be taken
  // in meanwhile.
  EXPECT_EQ(in_callback(1002, log_in, pbxapp_get_contact_version), 42);
  EXPECT_EQ(in_callback(1002, log_in, [&] { return sign_in(standin::kOtherUser); }), 0);

  // The successes so far are dropped, so the two awaited below are the re-login and the return to
  // the foreground.
  events.clear();
  in_callback(1002, relogin,
              [] { return pbxapp_android_background() + pbxapp_android_foreground(); });
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  in_callback(1002, relogin, pbxapp_logout);
  expect_nothing_left();
}

TEST_F(LifeCycle, NewProcessSignsInFromTheStoredLogin) {
  ASSERT_EQ(sign_in(standin::kOtherUser), 0);
  pbxapp_logout();
  EXPECT_EQ(run_other_process("idle"), 0);
  // The first LOGIN came from this process, so the second is the new one's. It names the last user
  // who signed in here, and the logout in between has not removed that login.
  const auto sent = pbx.wait_for("LOGIN", 2).record<LoginData>();
  EXPECT_STREQ(sent.username, standin::kOtherUser);
  EXPECT_STREQ(sent.loginmethod, "cache");
}

TEST_F(LifeCycle, HostMayExitAtAnyMomentWithoutLoggingOut) {
  // Stores a login without signing in, so the other process finds one to start from.
  pbxapp_init_login_info(nullptr, "127.0.0.1", pbx.port(), "", 0, standin::kUser,
                         standin::kPassword);
  Answer flood = Answer::usual();
  // Each acceptance is followed by 2000 notifications, which keeps the other process busy
  // receiving when it exits.
  flood.behind.assign(2000, standin::notification(2001, standin::xml(ExtStatus{"1002", 1})));
  pbx.script("LOGIN", flood);
  for (const char* what : {"flood", "callback", "relogin"}) {
    EXPECT_EQ(run_other_process(what), 0) << what;
  }
  EXPECT_EQ(pbx.count("LOGOUT"), 0u);
}

TEST_F(LifeCycle, HostMayExitWhileItsThreadsUseTheCallRecords) {
  pbxapp_init_login_info(nullptr, "127.0.0.1", pbx.port(), "", 0, standin::kUser,
                         standin::kPassword);
  // The exit meets the threads at a different point each time, so it is repeated. The loop stops
  // at the first failure.
  for (int run = 1; run <= 30 && !HasFailure(); ++run) {
    EXPECT_EQ(run_other_process("records"), 0) << run;
  }
}

// The exit waits for the library's uses of OpenSSL under way and starts none: a host thread in a
// cipher, a token or the decryption of a downloaded file does not meet OpenSSL torn down.
TEST_F(LifeCycle, HostMayExitWhileItsThreadsWrapKeysIssueTokensAndDecryptDownloads) {
  pbxapp_init_login_info(nullptr, "127.0.0.1", pbx.port(), "", 0, standin::kUser,
                         standin::kPassword);
  for (const char* what : {"keys", "bulk", "all"}) {
    for (int run = 1; run <= 20 && !HasFailure(); ++run) {
      EXPECT_EQ(run_other_process(what), 0) << what << " " << run;
    }
  }
  // Shows that web requests were really made during the runs; without them no download could have
  // been decrypted.
  EXPECT_GT(pbx.web_requests().size(), 0u);
}

TEST_F(LifeCycle, HostMayExitWhileItStoresALongHistory) {
  pbx.edit([](Company& company) {
    set_text(company.server_info.apiversion, "v1");
    // 5000 records make the storing long enough for the exit to fall into it.
    company.call_records = standin::sample_call_records(5000);
  });
  pbxapp_init_login_info(nullptr, "127.0.0.1", pbx.port(), "", 0, standin::kUser,
                         standin::kPassword);
  for (size_t run = 1; run <= 20 && !HasFailure(); ++run) {
    EXPECT_EQ(run_other_process("history"), 0) << run;
    // The store is as it was, so each new start asks for the whole history again.
    EXPECT_EQ(pbx.count("SYNC_CALL_CDR_HTTP"), run);
    int count = 0;
    // The store is read from this process after the other has gone. If a part of the history had
    // been kept, its rows would be counted here.
    const Result<Cdr> rows(pbxapp_cdr_read(&count));
    EXPECT_EQ(count, 0) << run;
  }
}

TEST_F(LifeCycle, NoSecretReachesTheLog) {
  AppInfo app = app_info();
  set_text(app.useragent, "IOS");
  UpgradeInfo upgrade{};
  set_text(upgrade.devicemark, kDeviceMark);
  ASSERT_EQ(start_up(app, &upgrade), 0);
  pbx.edit([](Company& company) { set_text(company.server_info.srvaeskey, "9f5b38001c894864"); });

  // A refused password must stay out of the log too, so it is added to the list of secrets below.
  EXPECT_EQ(sign_in(standin::kUser, "a wrong guess"), 403);
  const LoginInfo code = login_info(standin::kUser, standin::kQrCodeId);
  ASSERT_EQ(pbxapp_login_by_url(&code, NETWORK_LAN, nullptr, 0), 0);
  pbxapp_network_changed(NETWORK_LAN);
  // The first success is from the login by code, the second from the re-login; the refused attempt
  // gives none.
  events.wait_for(EVENT_LOGIN_SUCCESS, 2);
  pbx.notify(2012, standin::xml(SipExtensionInfo{.name = "1001", .password = "s1p-Next-9902"}));
  EXPECT_TRUE(Result<SipExtensionInfo>(pbxapp_get_sipext_info()));
  EXPECT_TRUE(Result<IMInfo>(pbxapp_get_im_info()));
  EXPECT_TRUE(Result<SingleConfig>(pbxapp_get_singleconf("HttpKey")));
  pbxapp_logout();

  std::vector<std::string> secrets = pbx.secrets();
  // With a short list the loop at the end would pass without having checked much.
  EXPECT_GE(secrets.size(), 8u);
  secrets.insert(secrets.end(), {"a wrong guess", "s1p-Next-9902", kDeviceMark, kPushToken});
  const std::string log = sdk_log();
  // Shows that the log does record decryption. In a log that left it out, the absence of secrets
  // would prove little.
  EXPECT_THAT(log, testing::HasSubstr("AES decrypt len:"));
  for (const std::string& secret : secrets) EXPECT_FALSE(contains(log, secret)) << secret;
}

}  // namespace
}  // namespace quorin::test
