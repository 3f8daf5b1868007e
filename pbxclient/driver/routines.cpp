#include "pbxclient/driver/routines.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include <quorin/pbxapp.h>

#include "runtime/clock.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr int kNoReply = -3;

void release(void* result) {
  pbxapp_free(&result);
}

template <class T>
using Result = Owned<T, release>;

// Flushed at once, since the driver usually runs until it is killed.
void say(const Driver& driver, const std::string& text) {
  std::printf("********%s (%s) %s********\n", get_current_date().c_str(), driver.printname.c_str(),
              text.c_str());
  std::fflush(stdout);
}

template <class T>
void get_setting(const Driver& driver, const std::string& name, T* (*get)()) {
  say(driver, name + "_BEGIN");
  const Result<T> setting(get());
  say(driver, name + (setting ? "_Succeed" : "_Failed"));
}

// The PBX chooses the name, so only its last component goes into the local path.
void fetch_photo(const Driver& driver, const ExtContactDetail& contact) {
  const std::string remote(text_of(contact.photoaddr));
  const std::string name = remote.substr(remote.rfind('/') + 1);
  if (remote == "uploadphoto2.jpg" || name.empty() || name == "." || name == "..") return;
  pbxapp_get_user_photo(remote.c_str(), (driver.storagepath + name).c_str());
}

}  // namespace

std::string get_current_date() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return local_time_text(now.count() / 1000) +
         format(".%03d", static_cast<int>(now.count() % 1000));
}

void initAppInfo(const DriverOptions& options) {
  AppInfo app{};
  set_text(app.token, "token" + options.username);
  set_text(app.appversion, "1.1");
  set_text(app.useragent, options.devicemark);
  set_text(app.devicemark, options.username + options.devicemark);
  pbxapp_init_app_info(&app, nullptr);
}

void userLogin(Driver& driver, const DriverOptions& options, int logintimes) {
  LoginInfo info{};
  set_text(info.username, options.username);
  set_text(info.password, options.password);
  set_text(info.localip, options.ip);
  info.localport = options.port;
  set_text(info.pbxidentify, options.sn);

  say(driver, "Login begin login******");
  int pwderrtimes = 0;
  ServerInfo server{};
  const int result = pbxapp_login_by_user_input(&info, NETWORK_BOTH, &pwderrtimes, &server,
                                                options.sn.empty() ? "custom" : "qcs");
  driver.is_login = result == 0;
  say(driver, driver.is_login
                  ? format("Login succeed <logintimes:%d>", logintimes)
                  : format("Login failed <logintimes:%d>,error code: %d", logintimes, result));
}

void getAllExtStatus(const Driver& driver) {
  say(driver, "get_All_Extension_Status_BEGIN");
  int count = 0;
  const Result<ExtStatus> statuses(pbxapp_first_get_all_extstatus(&count));
  say(driver, count > 0 ? format("get_All_Extension_Status_Succeed extCount=%d", count)
                        : "get_All_Extension_Status_Failed");
}

void getAllExtDetailedInfoJson(const Driver& driver) {
  say(driver, "get_Extension_ContactInfo_BEGIN");
  const Result<char> json(pbxapp_get_all_ext_detailed_info_by_json(0));
  say(driver, json ? "get_Extension_ContactInfo_Succeed" : "Extension_ContactInfo_is_Failed");
}

void getCallCdr(const Driver& driver) {
  say(driver, "get_CallCdr_BEGIN");
  const int result = pbxapp_sync_call_cdr();
  if (result == 0) {
    say(driver, "get_CallCdr_Succeed");
  } else {
    say(driver, result == kNoReply ? "CallCdr_is_Failed" : "CallCdr_is_Empty");
  }
}

void getRingPriority(const Driver& driver) {
  get_setting(driver, "get_RingPriority", pbxapp_get_ringpriority);
}

void getFollowMe(const Driver& driver) {
  get_setting(driver, "get_FollowMe", pbxapp_get_followme);
}

void getOtherSetting(const Driver& driver) {
  get_setting(driver, "get_OtherSettings", pbxapp_get_other_setting);
}

void userLogout(Driver& driver) {
  say(driver, "Logout BEGIN");
  pbxapp_logout();
  say(driver, "Logout succeed");
  driver.is_login = false;
}

void getAllExtDetailedInfo(const Driver& driver, char with_photos) {
  say(driver, "get_Extension_ContactInfo_BEGIN");
  int version = 0;
  int count = 0;
  int is_end = 0;
  const Result<ExtContactDetail> page(
      pbxapp_get_all_ext_detailed_info(0, &version, &count, &is_end));
  if (!page) say(driver, "Extension_ContactInfo_is_Latest");
  if (!page || count <= 0) {
    say(driver, format("get_Extension_ContactInfo_failed===%d", count));
    return;
  }
  say(driver, format("get_Extension_ContactInfo_Succeed cnt===%d", count));
  if (with_photos != '1') return;
  for (int i = 0; i < count; ++i) fetch_photo(driver, page.get()[i]);
}

void getImInfo(const Driver& driver) {
  const Result<IMInfo> im(pbxapp_get_im_info());
  say(driver, im ? format("imid:%s, imtype:%s, imstatus:%s", im->imid, im->imtype, im->imstatus)
                 : "get_IMInfo_Failed");
}

void Play_sound_to_exten(const Driver& driver) {
  const PlaySound sound{"monitor", "/var/spool/monitor/1003-1001.wav"};
  const int result = pbxapp_play_sound_to_exten(&sound);
  say(driver, result == 0 ? "play sound success" : format("play sound failed===%d", result));
}

void Get_extcontactinfo(const Driver& driver) {
  const Result<ExtContactDetail> card(pbxapp_get_extcontactinfo());
  say(driver, card ? format("stateinfo:%s, imid:%s", card->stateinfo, card->imid)
                   : "get_ExtContactInfo_Failed");
}

void Set_singleconf() {
  pbxapp_set_singleconf("presenceid", "3");
}

void getPresence(const Driver& driver) {
  int count = 0;
  const Result<PbxPresence> entries(pbxapp_get_presence("", &count));
  std::printf("========count:%d\n", count);
  for (int i = 0; i < count; ++i) {
    const PbxPresence& entry = entries.get()[i];
    say(driver, format("presenceid:%s, currentid:%s, stateinfo:%s", entry.presenceid,
                       entry.currentid, entry.stateinfo));
  }
}

}  // namespace quorin
