#include "pbxclient/control/methods.h"

#include "pbxclient/control/timing.h"
#include "runtime/text.h"

namespace quorin {
namespace {

struct Method {
  RequestType type;
  std::string_view name;
};

// The first name found in a text wins, so one that contains another stands before it.
// clang-format off
#define METHOD(name) {name, #name}
constexpr Method kMethods[] = {
    METHOD(PUBLICKEY),
    METHOD(CHANGEAESKEY),
    METHOD(LOGIN),
    METHOD(OPERATE_PC_LOGOUT),
    METHOD(LOGOUT),
    METHOD(HEARTBEAT),
    METHOD(CONTACT_VERSION),
    METHOD(SYNC_EXT_CONTACT_INFOS),
    METHOD(GET_EXT_STATUS),
    METHOD(GET_EXT_CONTACT_INFO),
    METHOD(SET_EXT_CONTACT_INFO),
    METHOD(GET_ALLOW_ROUTE),
    METHOD(MODIFY_PASSWORD),
    METHOD(SYNC_CALL_CDR_HTTP),
    METHOD(SYNC_CALL_CDR),
    METHOD(GET_USER_PHOTO),
    METHOD(SET_USER_PHOTO),
    METHOD(PBX_ENCRYPT_TYPE),
    METHOD(PBX_SET_RING_PRIORITY),
    METHOD(PBX_GET_RING_PRIORITY),
    METHOD(PBX_SET_FOLLOWME),
    METHOD(PBX_GET_FOLLOWME),
    METHOD(PBX_SET_OTHER_SETTING),
    METHOD(PBX_GET_OTHER_SETTING),
    METHOD(SET_SINGLECONF),
    METHOD(GET_SIPEXT_INFO),
    METHOD(SYNC_PBX_CONF),
    METHOD(GET_EXT_VERSION),
    METHOD(GET_RECORDING),
    METHOD(GET_SINGLECONF),
    METHOD(PBX_CREATE_CONFERENCE),
    METHOD(PBX_INVITE_CONFERENCE_MEMBER),
    METHOD(PBX_CONFERENCE_OPERATION),
    METHOD(PBX_GET_CONFERENCE_INFO),
    METHOD(PBX_GET_CONFERENCE_STATUS),
    METHOD(GET_ALL_VOICEMAIL),
    METHOD(OPERATE_VOICEMAIL),
    METHOD(GET_UNREAD_VOICEMAIL),
    METHOD(GET_DOWNL_AUDIOINFO),
    METHOD(FIRST_GET_ALL_EXT_STATUS),
    METHOD(GET_ALL_EXT_DETAILED_INFO_HTTP),
    METHOD(GET_ALL_EXT_DETAILED_INFO),
    METHOD(GET_SPECIFIC_EXT_INFO),
    METHOD(GET_APP_DOWNLOAD_URL),
    METHOD(SET_PUSH_MODE),
    METHOD(PBX_GET_PRESENCE),
    METHOD(PBX_SET_PRESENCE),
    METHOD(PLAY_SOUND_TO_EXTEN),
    METHOD(GET_CHANGE_EXT_STATUS),
    METHOD(GET_ALL_UNREAD_VOICEMAIL),
    METHOD(GET_PRIVACYPOLICY),
    METHOD(GET_QUEUE_RINGG_IVR),
    METHOD(GET_IM_INFO),
    METHOD(QCS_DOWNLOAD_FILE),
};
#undef METHOD
// clang-format on

}  // namespace

std::string_view method_name(RequestType type) {
  if (type == CHANGEAESKEY) return "EXCHANGEAESKEY";
  for (const Method& method : kMethods) {
    if (method.type == type) return method.name;
  }
  return "";
}

std::optional<RequestType> get_response_type(std::string_view text) {
  for (const Method& method : kMethods) {
    if (contains(text, method.name)) return method.type;
  }
  return std::nullopt;
}

std::chrono::milliseconds reply_timeout(RequestType type) {
  if (is_login_step(type)) return control_timing.login_step_timeout;
  return type == LOGOUT ? control_timing.logout_timeout : control_timing.reply_timeout;
}

}  // namespace quorin
