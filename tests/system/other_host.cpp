// A host in a process of its own, which signs in from the stored login and never logs out:
//   other_host WHAT STORAGE DEVICEMARK [PBXPORT]
// It exits when `idle`, amid a `flood` of notifications, from the `callback`, during a `relogin`,
// or while its threads insert and read call `records`, or while it stores a long `history`. In the
// `foreground` it only comes back to the foreground, and signs in to nothing.
//
// Or it exits while a thread of its own is at work, which the exit leaves running: in a `login`,
// a `relay` login (the stored login is not used), a `qrcode` login or an account `switch` (these
// two need PBXPORT), a `logout`, a `relay_logout`, a `request`, a `bulk` download of the call
// history and the contacts, key wrapping and tokens (`keys`), or `all` at once. In the two relay
// modes it exits once a line comes on its standard input: the test sends it when it has seen the
// relay login or the logout get where the exit is to find it. A relay login that has not returned
// once the library's exit is over ends the host with 8. With
// QUORIN_EXIT_STAMP set to a file, it writes there the monotonic time in nanoseconds at which its
// exit began, before the library's own handler runs.
//
// A `stranger` only starts up, as a user who can't read what this one wrote: as root, it first
// becomes the unprivileged user 65534.
//
// These begin otherwise. It exits while a thread of its own is in its `first_start`, or while its
// threads wrap keys and issue tokens with no start-up (`keys_first`). With `resolve`, it signs in
// to the PBX by the name pbx.test, of which databases/ipinfo.json must tell the address, starts
// a download, and exits as soon as the name server on the descriptor QUORIN_NAME_SERVER_FD is
// asked for that name. With `fork_child_first` it forks before any call, and the child signs in
// and exits; then this host signs in and fetches the contacts, synchronises the call records and
// signs in through the relay. With `fork_parent_first` the child, once signed in, waits for this
// host to sign in and exit, does the same, and writes what it found to STORAGE/child-result. Each
// works in a folder of its own in STORAGE, the child in `child-` and its parent's id: a child of
// the run before may not have ended yet, and its folder is still its own.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <quorin/pbxapp.h>

#include "standin/pbx/company.h"
#include "tests/support/process.h"

namespace {

using quorin::test::eventually;

std::atomic<int> logins = 0;
std::atomic<int> notifications = 0;
std::atomic<bool> exit_from_callback = false;
std::atomic<bool> torn_down = false;
std::atomic<bool> relay_login_awaited = false;
std::atomic<bool> relay_login_returned = false;

int on_event(EventData* event) {
  if (torn_down) std::abort();
  ++(event->eventid == EVENT_LOGIN_SUCCESS ? logins : notifications);
  if (exit_from_callback && notifications == 100) std::exit(0);
  return 0;
}

// Registered first, so it runs last, as the destructors of a host's globals do. It gives a task
// that is still running the time to trip over what has been torn down.
void linger_at_exit() {
  torn_down = true;
  // The library's exit handler is over, and OpenSSL torn down after it: a login of ours still at
  // work would go on in OpenSSL. The limit is well below the directory's own time-out, which
  // would end the login anyway.
  if (relay_login_awaited &&
      !eventually([] { return relay_login_returned.load(); }, std::chrono::seconds(1))) {
    _exit(8);
  }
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

int pbx_port = 0;

// A thread that ends while OpenSSL cleans up can meet OpenSSL's cleanup of that thread; so the
// host's threads stay until the process ends.
[[noreturn]] void stay() {
  for (;;) pause();
}

void in_thread(std::function<void()> work) {
  std::thread([work = std::move(work)] {
    work();
    stay();
  }).detach();
}

LoginInfo login_info(const char* user, const char* password) {
  LoginInfo info{};
  std::snprintf(info.username, sizeof info.username, "%s", user);
  std::snprintf(info.password, sizeof info.password, "%s", password);
  std::snprintf(info.localip, sizeof info.localip, "127.0.0.1");
  info.localport = pbx_port;
  return info;
}

int relay_login() {
  LoginInfo info{};
  std::snprintf(info.username, sizeof info.username, "%s", quorin::standin::kUser);
  std::snprintf(info.password, sizeof info.password, "%s", quorin::standin::kPassword);
  std::snprintf(info.pbxidentify, sizeof info.pbxidentify, "harbour-office");
  return pbxapp_login_by_user_input(&info, NETWORK_REMOTE, nullptr, nullptr, "qcs");
}

std::atomic<int> keys_used = 0;

void use_keys() {
  for (int n = 0; n < 1'000'000; ++n) {
    char wrapped[128];
    if (pbxapp_encrypt_key("9f27c41be08d53a6-key", wrapped, sizeof wrapped) != 0) return;
    void* tokens = pbxapp_generate_authinfo("host");
    if (tokens == nullptr) return;
    pbxapp_verify_token(static_cast<AuthInfo*>(tokens)->token);
    pbxapp_free(&tokens);
    ++keys_used;
  }
}

std::atomic<int> downloads = 0;

void download_bulk_files() {
  for (int n = 0; n < 1'000'000; ++n) {
    pbxapp_sync_call_cdr();
    void* contacts = pbxapp_get_all_ext_detailed_info_by_json(0);
    if (contacts == nullptr) return;
    pbxapp_free(&contacts);
    ++downloads;
  }
}

void stamp_exit_start() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ns = now.tv_sec * 1'000'000'000LL + now.tv_nsec;
  if (FILE* file = std::fopen(std::getenv("QUORIN_EXIT_STAMP"), "w")) {
    std::fprintf(file, "%lld\n", ns);
    std::fclose(file);
  }
}

// A moment of its own for each run, up to `most` microseconds.
void moment(useconds_t most) {
  usleep(static_cast<useconds_t>(getpid() % 20) * (most / 20));
}

// The modes in which the host exits while a thread of its own is at work.
int exit_at_work(std::string_view what) {
  namespace standin = quorin::standin;
  const bool all = what == "all";
  const bool own_login = what == "relay" || what == "qrcode" || what == "relay_logout";
  if (!own_login) pbxapp_login_asyn_with_cache_info(NETWORK_LAN);
  if (what == "relay") {
    relay_login_awaited = true;
    in_thread([] {
      relay_login();
      relay_login_returned = true;
    });
  }
  if (what == "qrcode") {
    in_thread([] {
      const LoginInfo info = login_info(standin::kUser, standin::kQrCodeId);
      pbxapp_login_by_url(&info, NETWORK_LAN, nullptr, 0);
    });
  }
  if (what == "relay") {
    std::getchar();
    return 0;
  }
  if (what == "login" || what == "qrcode") {
    moment(100'000);
    return 0;
  }

  if (what == "relay_logout" ? relay_login() != 0 : !eventually([] { return logins > 0; })) {
    return 3;
  }
  if (what == "logout" || what == "relay_logout") in_thread([] { pbxapp_logout(); });
  if (what == "relay_logout") {
    std::getchar();
    return 0;
  }
  if (what == "switch") {
    in_thread([] {
      const LoginInfo info = login_info(standin::kOtherUser, standin::kPassword);
      pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, nullptr, "custom");
    });
  }
  if (what == "request" || all) {
    for (int thread = 0; thread < 4; ++thread) {
      in_thread([] {
        for (int n = 0; n < 1'000'000; ++n) {
          void* contact = pbxapp_get_specific_ext_info("1002");
          if (contact == nullptr) return;
          pbxapp_free(&contact);
        }
      });
    }
  }
  if (what == "keys" || all) {
    for (int thread = 0; thread < 4; ++thread) in_thread(use_keys);
    if (!eventually([] { return keys_used > 20; })) return 6;
  }
  if (what == "bulk" || all) {
    for (int thread = 0; thread < 2; ++thread) in_thread(download_bulk_files);
  }
  if (all) {
    for (int thread = 0; thread < 2; ++thread) in_thread([thread] { use_records(thread); });
  }
  moment(what == "bulk" || all ? 100'000 : 20'000);
  return 0;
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

int start_up(const std::string& storage, const char* devicemark) {
  AppInfo app{};
  std::snprintf(app.devicemark, sizeof app.devicemark, "%s", devicemark);
  pbxapp_set_storage_path(storage.c_str());
  pbxapp_set_callback(on_event);
  return pbxapp_init_app_info(&app, nullptr);
}

int start_up_as_stranger(const char* storage, const char* devicemark) {
  constexpr uid_t kNobody = 65534;
  if (geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
    return 8;
  }
  return start_up(storage, devicemark) == 0 ? 0 : 9;
}

constexpr int kNotThisMode = -1;

// Where the exit begins, for the modes that stamp it themselves.
int exit_now(int code) {
  if (std::getenv("QUORIN_EXIT_STAMP") != nullptr) stamp_exit_start();
  return code;
}

// What a host that signed in does first: 0 when all of it worked.
int use_the_login() {
  // The records are synchronised once the login's event has come.
  if (!eventually([] { return logins > 0; })) return 20;
  void* contacts = pbxapp_get_all_ext_detailed_info_by_json(0);
  if (contacts == nullptr) return 21;
  pbxapp_free(&contacts);
  if (pbxapp_sync_call_cdr() != 0) return 22;
  if (relay_login() != 0) return 23;
  return 0;
}

int sign_in(const char* user) {
  const LoginInfo info = login_info(user, quorin::standin::kPassword);
  return pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, nullptr, "custom");
}

std::string own_storage(const std::string& storage, const char* name) {
  const std::string own = storage + "/" + name;
  mkdir(own.c_str(), 0700);
  mkdir((own + "/databases").c_str(), 0700);
  return own;
}

std::string child_storage(const std::string& storage) {
  return own_storage(storage, ("child-" + std::to_string(getppid())).c_str());
}

int fork_child_first(const std::string& storage, const char* devicemark) {
  const pid_t child = fork();
  if (child < 0) return 10;
  if (child == 0) {
    start_up(child_storage(storage), devicemark);
    std::exit(sign_in(quorin::standin::kUser) == 0 ? 0 : 11);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return 12;
  }
  start_up(own_storage(storage, "parent"), devicemark);
  if (sign_in(quorin::standin::kOtherUser) != 0) return 13;
  return use_the_login();
}

int fork_parent_first(const std::string& storage, const char* devicemark) {
  int signed_in[2];
  int parent_ended[2];
  if (pipe(signed_in) != 0 || pipe(parent_ended) != 0) return 10;
  const pid_t child = fork();
  if (child < 0) return 10;
  if (child == 0) {
    close(signed_in[0]);
    close(parent_ended[1]);
    start_up(child_storage(storage), devicemark);
    int code = sign_in(quorin::standin::kOtherUser) == 0 ? 0 : 11;
    const char byte = 1;
    if (write(signed_in[1], &byte, 1) != 1) code = 14;
    char end = 0;
    // The parent's end of the pipe closes with its last descriptor, after its exit handlers.
    while (read(parent_ended[0], &end, 1) > 0) continue;
    if (code == 0) code = use_the_login();
    if (FILE* file = std::fopen((storage + "/child-result").c_str(), "w")) {
      std::fprintf(file, "%d\n", code);
      std::fclose(file);
    }
    std::exit(code);
  }
  close(signed_in[1]);
  close(parent_ended[0]);
  char byte = 0;
  if (read(signed_in[0], &byte, 1) != 1) return 12;
  start_up(storage, devicemark);
  return sign_in(quorin::standin::kUser) == 0 ? 0 : 13;
}

// Ends once the name server has been asked something, or after 20 s.
bool name_server_asked(int fd, int timeout_ms) {
  pollfd asked{.fd = fd, .events = POLLIN, .revents = 0};
  return poll(&asked, 1, timeout_ms) == 1;
}

int exit_while_resolving(const std::string& storage, const char* devicemark) {
  const char* server = std::getenv("QUORIN_NAME_SERVER_FD");
  if (server == nullptr) return 2;
  const int fd = std::atoi(server);
  start_up(storage, devicemark);
  LoginInfo by_name = login_info(quorin::standin::kUser, quorin::standin::kPassword);
  std::snprintf(by_name.localip, sizeof by_name.localip, "pbx.test");
  if (pbxapp_login_by_user_input(&by_name, NETWORK_LAN, nullptr, nullptr, "custom") != 0) {
    return 3;
  }
  // What the login asked is not the download's.
  char query[512];
  while (recv(fd, query, sizeof query, MSG_DONTWAIT) > 0) continue;
  in_thread([] {
    void* contacts = pbxapp_get_all_ext_detailed_info_by_json(0);
    pbxapp_free(&contacts);
  });
  if (!name_server_asked(fd, 20'000)) return 4;
  return exit_now(0);
}

// The modes that begin before any start-up, or begin with one of their own.
int exit_from_the_start(std::string_view what, const std::string& storage, const char* devicemark) {
  if (what == "first_start") {
    in_thread([storage, devicemark] { start_up(storage, devicemark); });
    moment(20'000);
    return exit_now(0);
  }
  if (what == "keys_first") {
    for (int thread = 0; thread < 4; ++thread) in_thread(use_keys);
    if (!eventually([] { return keys_used > 4; })) return 6;
    moment(2'000);
    return exit_now(0);
  }
  if (what == "fork_child_first") return fork_child_first(storage, devicemark);
  if (what == "fork_parent_first") return fork_parent_first(storage, devicemark);
  if (what == "resolve") return exit_while_resolving(storage, devicemark);
  return kNotThisMode;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const std::string_view what = argv[1];
  if (argc == 5) pbx_port = std::atoi(argv[4]);
  if (const int code = exit_from_the_start(what, argv[2], argv[3]); code != kNotThisMode) {
    return code;
  }
  // Comes to the foreground without having left it.
  if (what == "foreground") return pbxapp_into_app() == -1 ? 0 : 7;
  if (what == "stranger") return start_up_as_stranger(argv[2], argv[3]);
  const bool stamped = std::getenv("QUORIN_EXIT_STAMP") != nullptr;
  // The time taken is the library's alone when measured.
  if (!stamped) std::atexit(linger_at_exit);
  exit_from_callback = what == "callback";
  static const std::set<std::string_view> at_work = {"login",  "relay",        "qrcode",  "switch",
                                                     "logout", "relay_logout", "request", "bulk",
                                                     "keys",   "all"};

  start_up(argv[2], argv[3]);
  // Registered after the library's handler, so it runs before it.
  if (stamped) std::atexit(stamp_exit_start);
  if (at_work.contains(what)) return exit_at_work(what);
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
    in_thread([] { pbxapp_sync_call_cdr(); });
    if (!eventually([&] { return log_shows_storing(log, from); })) return 7;
    usleep(static_cast<useconds_t>(getpid() % 20) * 250);
  }
  if (what != "callback") return 0;
  eventually([] { return false; });
  return 5;
}
