// A host in a process of its own, which signs in from the stored login and never logs out:
//   other_host WHAT STORAGE DEVICEMARK
// It exits when `idle`, amid a `flood` of notifications, from the `callback`, during a `relogin`,
// while its threads insert and read call `records`, or while it stores a long `history`. In the
// `foreground` it only comes back to the foreground, and signs in to nothing.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include <quorin/pbxapp.h>

#include "tests/support/process.h"

namespace {

using quorin::test::eventually;

std::atomic<int> logins = 0;
std::atomic<int> notifications = 0;
std::atomic<bool> exit_from_callback = false;
std::atomic<bool> torn_down = false;

int on_event(EventData* event) {
  if (torn_down) std::abort();
  ++(event->eventid == EVENT_LOGIN_SUCCESS ? logins : notifications);
  if (exit_from_callback && notifications == 100) std::exit(0);
  return 0;
}

// Registered first, so it runs last, as the destructors of a host's globals do. It gives a task
// that is still running the time to trip over what has been torn down.
void linger() {
  torn_down = true;
  usleep(100'000);
  pbxapp_logout();
}

std::atomic<int> records_used = 0;

void use_records(int thread) {
  for (int n = 0; n < 1'000'000; ++n) {
    Cdr record{.isread = "no", .type = "local"};
    std::snprintf(record.gmtcreatetime, sizeof record.gmtcreatetime, "%d",
                  1'700'000'000 + 4 * n + thread);
    void* stored = pbxapp_cdr_insert(&record);
    pbxapp_free(&stored);
    int count = 0;
    void* rows = pbxapp_cdr_read(&count);
    pbxapp_free(&rows);
    ++records_used;
  }
}

// Whether the log, from `from` on, tells that a synchronisation stores its records. Moves `from` to
// where the next look begins.
bool log_shows_storing(const std::string& log, size_t& from) {
  constexpr std::string_view kStoring = "check_repeat_start from server syncserver=1";
  std::FILE* file = std::fopen(log.c_str(), "rb");
  if (file == nullptr) return false;
  std::string text;
  char piece[4096];
  // A log moved aside begins again.
  if (std::fseek(file, 0, SEEK_END) != 0 || static_cast<size_t>(std::ftell(file)) < from) from = 0;
  std::fseek(file, static_cast<long>(from), SEEK_SET);
  for (size_t got = 0; (got = std::fread(piece, 1, sizeof piece, file)) > 0;)
    text.append(piece, got);
  std::fclose(file);
  if (text.find(kStoring) != std::string::npos) return true;
  from += text.size() > kStoring.size() ? text.size() - kStoring.size() : 0;
  return false;
}

void synchronise() {
  pbxapp_sync_call_cdr();
  // Kept alive through the exit, which a thread that ends meanwhile would meet in OpenSSL's
  // cleanup.
  std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string_view what = argv[1];
  // Comes to the foreground without having left it.
  if (what == "foreground") return pbxapp_into_app() == -1 ? 0 : 7;
  std::atexit(linger);
  exit_from_callback = what == "callback";

  AppInfo app{};
  std::snprintf(app.devicemark, sizeof app.devicemark, "%s", argv[3]);
  pbxapp_set_storage_path(argv[2]);
  pbxapp_set_callback(on_event);
  pbxapp_init_app_info(&app, nullptr);
  pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  if (!eventually([] { return logins > 0; })) return 3;

  if (what == "flood" && !eventually([] { return notifications > 0; })) return 4;
  if (what == "relogin") pbxapp_network_changed(NETWORK_LAN);
  if (what == "records") {
    for (int thread = 0; thread < 4; ++thread) std::thread(use_records, thread).detach();
    if (!eventually([] { return records_used > 20; })) return 6;
    // A moment of its own for each run.
    usleep(static_cast<useconds_t>(getpid() % 20) * 250);
  }
  if (what == "history") {
    const std::string log = std::string(argv[2]) + "/sdk.log";
    std::error_code no_log;
    size_t from = std::filesystem::file_size(log, no_log);
    if (no_log) from = 0;
    std::thread(synchronise).detach();
    if (!eventually([&] { return log_shows_storing(log, from); })) return 7;
    usleep(static_cast<useconds_t>(getpid() % 20) * 250);
  }
  if (what != "callback") return 0;
  eventually([] { return false; });
  return 5;
}
