// A host in a process of its own on a storage folder that another process may hold:
//   second_host probe STORAGE            exits 0 when its start-up takes the folder, 1 when it is
//                                        refused, 2 otherwise
//   second_host refused STORAGE PBXPORT  is refused, and then tries what a host would: an insert, a
//                                        read, a login as another user, a login from the stored
//                                        one and a synchronisation. Exits 0 when each of them
//                                        fails, and otherwise with a bit for each that did not
//   second_host hold STORAGE             takes the folder, forks a child
//                                        that stays, prints "held PID CHILDPID" and waits to be
//                                        killed
//   second_host upgrade STORAGE STOPFILE starts up with the migration of an older release's
//                                        login, prints "took" with the login found or "refused",
//                                        and if it took the folder, keeps it until STOPFILE is
//                                        there
//   second_host repeat STORAGE STOPFILE  prints "ready", then starts up again and again until
//                                        STOPFILE is there; exits 0 when every start-up was
//                                        refused, 1 when one took the folder
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <quorin/pbxapp.h>

#include "standin/pbx/company.h"
#include "tests/support/host.h"

namespace {

constexpr int kRefused = -3;

int start_up(const char* storage) {
  const AppInfo app = quorin::test::Host::app_info();
  pbxapp_set_storage_path(storage);
  return pbxapp_init_app_info(&app, nullptr);
}

// Each bit stands for a call that should have failed and did not.
int try_as_a_host(int pbx_port) {
  namespace standin = quorin::standin;
  int unexpected = 0;
  Cdr record{.linkedid = "second", .isread = "no", .type = "local", .gmtcreatetime = "1800000000"};
  void* stored = pbxapp_cdr_insert(&record);
  if (stored != nullptr) unexpected |= 1 << 1;
  pbxapp_free(&stored);

  int count = 0;
  void* rows = pbxapp_cdr_read(&count);
  if (rows != nullptr || count != 0) unexpected |= 1 << 2;
  pbxapp_free(&rows);

  LoginInfo info{};
  std::snprintf(info.username, sizeof info.username, "%s", standin::kOtherUser);
  std::snprintf(info.password, sizeof info.password, "%s", standin::kPassword);
  std::snprintf(info.localip, sizeof info.localip, "127.0.0.1");
  info.localport = pbx_port;
  if (pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, nullptr, "custom") != 1) {
    unexpected |= 1 << 3;
  }
  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  if (pbxapp_is_login() != 0) unexpected |= 1 << 4;
  if (pbxapp_sync_call_cdr() != -1) unexpected |= 1 << 5;
  // The life-cycle calls return, and start nothing.
  pbxapp_network_changed(NETWORK_LAN);
  if (pbxapp_android_background() != 0 || pbxapp_android_foreground() != 0) unexpected |= 1 << 6;
  if (pbxapp_out_app() != 0 || pbxapp_into_app() != 0) unexpected |= 1 << 6;
  if (pbxapp_is_login() != 0) unexpected |= 1 << 7;
  pbxapp_logout();
  return unexpected;
}

// Both stay for a minute at most, should the test never kill them.
[[noreturn]] void hold() {
  const pid_t child = fork();
  alarm(60);
  if (child == 0) {
    for (;;) pause();
  }
  std::printf("held %d %d\n", static_cast<int>(getpid()), static_cast<int>(child));
  std::fflush(stdout);
  for (;;) pause();
}

bool stopped(const char* stop_file) {
  struct stat status {};
  return stat(stop_file, &status) == 0;
}

int upgrade(const char* storage, const char* stop_file) {
  const AppInfo app = quorin::test::Host::app_info();
  UpgradeInfo older{};
  std::snprintf(older.devicemark, sizeof older.devicemark, "%s", app.devicemark);
  pbxapp_set_storage_path(storage);
  const int started = pbxapp_init_app_info(&app, &older);
  std::printf("%s\n", started == kRefused            ? "refused"
                      : started != 0                 ? "failed"
                      : pbxapp_passwd_is_null() == 0 ? "took with the login"
                                                     : "took without the login");
  std::fflush(stdout);
  // Bounded, should the stop file never come.
  for (int round = 0; started == 0 && round < 2'000 && !stopped(stop_file); ++round) {
    usleep(10'000);
  }
  return 0;
}

int repeat(const char* storage, const char* stop_file) {
  std::printf("ready\n");
  std::fflush(stdout);
  // Bounded, should the stop file never come.
  for (int round = 0; round < 100'000 && !stopped(stop_file); ++round) {
    if (start_up(storage) != kRefused) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 9;
  const std::string_view what = argv[1];
  if (what == "repeat" && argc == 4) return repeat(argv[2], argv[3]);
  if (what == "upgrade" && argc == 4) return upgrade(argv[2], argv[3]);
  const int started = start_up(argv[2]);
  if (what == "probe") return started == 0 ? 0 : started == kRefused ? 1 : 2;
  if (what == "refused" && argc == 4) {
    return (started == kRefused ? 0 : 1) | try_as_a_host(std::atoi(argv[3]));
  }
  if (what == "hold") {
    if (started != 0) return 8;
    hold();
  }
  return 9;
}
