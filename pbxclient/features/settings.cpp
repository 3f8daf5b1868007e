// Call settings, named configuration values and push notifications.
#include <cstring>
#include <string_view>

#include <quorin/settings.h>

#include "pbxclient/features/calls.h"
#include "runtime/text.h"
#include "session/session.h"

using namespace quorin;

int pbxapp_set_ringpriority(const RingPriority* priority) {
  return status_call(PBX_SET_RING_PRIORITY, {priority, kSmallBody});
}

RingPriority* pbxapp_get_ringpriority() {
  return get_record<RingPriority>(PBX_GET_RING_PRIORITY);
}

int pbxapp_set_followme(const FollowMeSetting* setting) {
  return status_call(PBX_SET_FOLLOWME, {setting, kLargeBody});
}

FollowMeSetting* pbxapp_get_followme() {
  return get_record<FollowMeSetting>(PBX_GET_FOLLOWME);
}

int pbxapp_set_other_setting(const CallSetting* setting) {
  return status_call(PBX_SET_OTHER_SETTING, {setting, kLargeBody});
}

CallSetting* pbxapp_get_other_setting() {
  return get_record<CallSetting>(PBX_GET_OTHER_SETTING);
}

PbxConf* pbxapp_sync_pbxconf() {
  return get_record<PbxConf>(SYNC_PBX_CONF);
}

int pbxapp_set_singleconf(const char* name, const char* value) try {
  if (name == nullptr || value == nullptr) return -1;
  const std::string_view item = name;

  // Even when nothing can be sent: the next login then carries the new token.
  if (item == "resettokenid") {
    session().with([&](AppSession& s) {
      set_text(s.tokenid, value);
      set_text(s.token2id, value);
    });
  }

  SingleConfig config{};
  set_text(config.confname, item);
  if (item == "androidtoken") {
    set_text(config.c2value, value);
  } else {
    set_text(config.confvalue, value);
  }
  if (!post_request(SET_SINGLECONF, {&config, kSmallBody})) return -1;

  session().with([&](AppSession& s) {
    if (item == "androidtoken") set_text(s.apptoken, value);
    if (item == "pushmode") set_text(s.pushmode, value);
  });
  return 0;
} catch (...) {
  return -1;
}

SingleConfig* pbxapp_get_singleconf(const char* name) {
  if (name == nullptr) return nullptr;
  SingleConfig wanted{};
  set_text(wanted.confname, name);
  return get_record<SingleConfig>(GET_SINGLECONF, {&wanted, kSmallBody});
}

int pbxapp_set_pushinfo(const char* pushmode, const char* tokenid, const char* push2mode,
                        const char* token2id, int send) try {
  // The session and the request name these four alike.
  const auto fill = [&](auto& record) {
    set_text(record.pushmode, view(pushmode));
    set_text(record.tokenid, view(tokenid));
    set_text(record.push2mode, view(push2mode));
    set_text(record.token2id, view(token2id));
  };
  session().with(fill);
  if (send == 0) return 0;

  PushToken push{};
  fill(push);
  return status_call(SET_PUSH_MODE, {&push, kLargeBody});
} catch (...) {
  return -1;
}

SipExtensionInfo* pbxapp_get_sipext_info() {
  return get_record<SipExtensionInfo>(GET_SIPEXT_INFO);
}

IMInfo* pbxapp_get_im_info() {
  return get_record<IMInfo>(GET_IM_INFO);
}

AppDownloadUrl* pbxapp_get_appdownloadurl() {
  return get_record<AppDownloadUrl>(GET_APP_DOWNLOAD_URL);
}

int pbxapp_operate_pc_logput() {
  return status_call(OPERATE_PC_LOGOUT);
}

int pbxapp_get_supportfun(const ServerInfo* info, char* out) {
  if (info == nullptr || out == nullptr) return -1;
  const bool supported = (to_int(text_of(info->supportfun)) & 1) != 0;
  std::strncpy(out, supported ? "yes" : "", QUORIN_SUPPORTFUN_SIZE);
  return 0;
}
