// The methods of the control protocol.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quorin {

enum RequestType : int {
  PUBLICKEY = 0,
  CHANGEAESKEY = 1,
  LOGIN = 2,
  LOGOUT = 3,
  HEARTBEAT = 4,
  CONTACT_VERSION = 5,
  SYNC_EXT_CONTACT_INFOS = 6,
  GET_EXT_STATUS = 7,
  GET_EXT_CONTACT_INFO = 8,
  SET_EXT_CONTACT_INFO = 9,
  GET_ALLOW_ROUTE = 10,
  MODIFY_PASSWORD = 11,
  SYNC_CALL_CDR = 12,
  GET_USER_PHOTO = 13,
  SET_USER_PHOTO = 14,
  PBX_ENCRYPT_TYPE = 15,
  PBX_SET_RING_PRIORITY = 16,
  PBX_GET_RING_PRIORITY = 17,
  PBX_SET_FOLLOWME = 18,
  PBX_GET_FOLLOWME = 19,
  PBX_SET_OTHER_SETTING = 20,
  PBX_GET_OTHER_SETTING = 21,
  SET_SINGLECONF = 22,
  GET_SIPEXT_INFO = 23,
  SYNC_PBX_CONF = 24,
  GET_EXT_VERSION = 25,
  GET_RECORDING = 26,
  GET_SINGLECONF = 27,
  PBX_CREATE_CONFERENCE = 28,
  PBX_INVITE_CONFERENCE_MEMBER = 29,
  PBX_CONFERENCE_OPERATION = 30,
  PBX_GET_CONFERENCE_INFO = 31,
  PBX_GET_CONFERENCE_STATUS = 32,
  GET_ALL_VOICEMAIL = 33,
  OPERATE_VOICEMAIL = 34,
  GET_UNREAD_VOICEMAIL = 35,
  GET_DOWNL_AUDIOINFO = 36,
  FIRST_GET_ALL_EXT_STATUS = 37,
  GET_ALL_EXT_DETAILED_INFO = 38,
  GET_SPECIFIC_EXT_INFO = 39,
  GET_APP_DOWNLOAD_URL = 40,
  SET_PUSH_MODE = 41,
  PBX_GET_PRESENCE = 42,
  PBX_SET_PRESENCE = 43,
  PLAY_SOUND_TO_EXTEN = 44,
  GET_CHANGE_EXT_STATUS = 45,
  GET_ALL_UNREAD_VOICEMAIL = 46,
  GET_PRIVACYPOLICY = 47,
  GET_QUEUE_RINGG_IVR = 48,
  GET_IM_INFO = 49,
  OPERATE_PC_LOGOUT = 50,
  QCS_DOWNLOAD_FILE = 51,
  GET_ALL_EXT_DETAILED_INFO_HTTP = 52,
  SYNC_CALL_CDR_HTTP = 53,
};

// The method as it stands in a request.
std::string_view method_name(RequestType type);

// The method whose name occurs in the text, such as the "105 GET_EXT_STATUS" that a reply echoes.
std::optional<RequestType> get_response_type(std::string_view text);

// How long a caller waits for the reply.
std::chrono::milliseconds reply_timeout(RequestType type);

// The two steps of the key exchange, and the login itself.
inline bool is_login_step(RequestType type) {
  return type == PUBLICKEY || type == CHANGEAESKEY || type == LOGIN;
}

}  // namespace quorin
