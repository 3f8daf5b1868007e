// Start-up, and the migration of an older release's session file.
#include <sys/stat.h>

#include <cstdio>

#include <quorin/app.h>
#include <quorin/login.h>
#include <quorin/utils.h>

#include "pbxclient/cdr/store.h"
#include "pbxclient/control/connection.h"
#include "pbxclient/features/download.h"
#include "pbxclient/login/gate.h"
#include "pbxclient/login/life_cycle.h"
#include "pbxclient/login/watchdog.h"
#include "relay/relay.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/folder_lock.h"
#include "session/guards.h"
#include "session/paths.h"
#include "session/session_file.h"
#include "session/tasks.h"

namespace quorin {
namespace {

// The start-up's results while a user is signed in, and for a folder that a live process holds.
constexpr int kSignedIn = -2;
constexpr int kFolderHeldElsewhere = -3;

bool exists(const std::string& path) {
  return utils_file_existed(path.c_str()) == 1;
}

bool has_file_to_migrate() {
  return !exists(pbxapp_get_user_session_json_path()) && exists(pbxapp_get_user_session_path());
}

int migrate(const UpgradeInfo& upgrade) {
  const bool relay = text_of(upgrade.mode) == "qcs";
  if (relay && text_of(upgrade.pbxidentify).empty()) return -1;

  AppSession image{};
  set_text(image.devicemark, text_of(upgrade.devicemark));
  save_ipaddr(image.ipaddrinfo, upgrade.localip, upgrade.localport, upgrade.publicip,
              upgrade.publicport);
  if (relay) {
    image.loginflag = LOGINFLAG_QCS;
    set_text(image.relay.pbxidentify, text_of(upgrade.pbxidentify));
  }
  if (session_read_file(image) != 0 || session_save_json_file(image) != 0) return -1;

  std::rename(pbxapp_get_user_session_path().c_str(),
              path_of(StoredFile::kOldSessionMigrated).c_str());
  return 0;
}

// In whole hours, and as the zone was in 1970, without summer time.
int local_time_zone() {
  const int hour = local_time(0).tm_hour;
  return hour <= 12 ? hour : hour - 24;
}

// The user's numbers and calls are the user's alone. A release before this one made its files
// readable by anyone, and a file's mode stays what it was made with.
void narrow_private_files() {
  for (const StoredFile file : {StoredFile::kLog, StoredFile::kLogPrevious, StoredFile::kCallStore,
                                StoredFile::kCallRecords, StoredFile::kContacts}) {
    const std::string path = path_of(file);
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if ((status.st_mode & 077) != 0) chmod(path.c_str(), status.st_mode & 0700);
  }
}

AppSession new_session(const AppInfo& app) {
  AppSession s{};
  set_text(s.devicemark, text_of(app.devicemark));
  session_read_json_file(s);
  set_text(s.apptoken, text_of(app.token));
  set_text(s.useragent, text_of(app.useragent));
  set_text(s.appversion, text_of(app.appversion));
  if (equals_ignore_case(text_of(s.useragent), "IOS")) {
    set_text(s.pushmode, "apns");
    set_text(s.tokenid, text_of(s.apptoken));
    set_text(s.push2mode, "apns");
    set_text(s.token2id, text_of(s.apptoken));
  }
  s.localtimezone = local_time_zone();
  QLOG_DEBUG("get localtimezone=%d\n", s.localtimezone);
  return s;
}

}  // namespace
}  // namespace quorin

using namespace quorin;

int pbxapp_upgrade_data_sync(const UpgradeInfo* upgrade) try {
  if (upgrade == nullptr || text_of(upgrade->devicemark).empty()) return -1;
  if (take_folder() == FolderTake::kHeldElsewhere) return -1;
  // The mark is the key of both files.
  QLOG_DEBUG("upgrade devicemark:%s\n", "(hidden)");
  return has_file_to_migrate() ? migrate(*upgrade) : 0;
} catch (...) {
  return -1;
}

int pbxapp_init_app_info(const AppInfo* appinfo, const UpgradeInfo* upgrade) try {
  if (appinfo == nullptr) return -1;
  // Before the first task: an exit at any moment of the start-up stops them.
  stop_tasks_at_exit();
  // The live connection's keys, and the record that its user counts on, are not the start-up's to
  // reset: the host logs out first.
  if (pbxapp_is_login() == 1) return kSignedIn;
  // Then, before anything else: a folder that another process holds is left exactly as that process
  // has it.
  if (take_folder() == FolderTake::kHeldElsewhere) {
    refuse_logins_without_folder();
    return kFolderHeldElsewhere;
  }
  admit_logins_with_folder();
  narrow_private_files();
  if (upgrade != nullptr) pbxapp_upgrade_data_sync(upgrade);
  reset_register_watchdog();

  // The keys of an earlier login go with its session id.
  current_connection()->set_keys({});
  start_session(new_session(*appinfo));
  // A session.json would keep the migration, which the host may call later, from ever running.
  if (!has_file_to_migrate()) save_session(begin_session_write());

  log_init(1);
  debug_register_tokens("DEBUG,WARNING,NOTICE,ERROR");
  QLOG_DEBUG("db_cdr_create_start.\n");
  db_cdr_create();
  remove_unfinished_downloads();
  for (thread_vars* guard : {&reloginthread(), &qcsudpthread(), &qcstcpthread()}) {
    thread_vars_set_cancreatenow(*guard, true);
  }
  start_pool();
  init_tunnel_aeskey();
  return 0;
} catch (...) {
  return -1;
}
