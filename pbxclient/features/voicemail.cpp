// Voicemail and call recordings. The addresses of their audio are in addresses.cpp.
#include <quorin/media.h>

#include "pbxclient/features/calls.h"
#include "runtime/text.h"
#include "session/session.h"

using namespace quorin;

namespace {

QNVoiceMail* search_voicemail(RequestType type, const char* starttime, const char* status,
                              int* count) noexcept {
  SearchVoiceMail search{};
  set_text(search.starttime, view(starttime));
  set_text(search.status, view(status));
  return get_list<QNVoiceMail>(type, count, {&search, kSmallBody});
}

}  // namespace

// Passes the caller's status through to the search as it is, so the same request can list
// voicemail of whichever status is named.
QNVoiceMail* pbxapp_get_voicemail_by_datetime(const char* starttime, const char* status,
                                              int* count) {
  return search_voicemail(GET_ALL_VOICEMAIL, starttime, status, count);
}

// The caller's second argument is ignored: the search gets the fixed status "unread" along with a
// request type of its own.
QNVoiceMail* pbxapp_get_unread_voicemail_by_datetime(const char* starttime, const void* /*unused*/,
                                                     int* count) {
  return search_voicemail(GET_ALL_UNREAD_VOICEMAIL, starttime, "unread", count);
}

// A null operation is refused with -1 before a request is made.
int pbxapp_operate_voicemail(const char* operate, const char* msgid) {
  if (operate == nullptr) return -1;
  OperateVoiceMail operation{};
  set_text(operation.operate, operate);
  set_text(operation.msgid, view(msgid));
  return status_call(OPERATE_VOICEMAIL, {&operation, kSmallBody});
}

int pbxapp_get_count_of_unread_voicemail() {
  const Exchange exchange = call_pbx(GET_UNREAD_VOICEMAIL);
  const auto unread = record_of<SingleConfig>(exchange);
  // The count comes as text in a configuration record, so a confvalue of "7" returns 7. Without
  // such a record the exchange's code is returned through the same int.
  return unread ? to_int(text_of(unread->confvalue)) : exchange.code;
}

// A null count is refused before the request, because release() writes through it at the end. An
// exception on the way gives null instead of a list.
Recording* pbxapp_get_recording(const SearchRecord* search, int* count) try {
  if (count == nullptr) return nullptr;
  auto list = list_of<Recording>(call_pbx(GET_RECORDING, {search, kLargeBody}));
  // One copy of the session serves the whole list, so every time is converted with the same
  // settings even if the session changes meanwhile.
  const AppSession current = session().copy();
  for (Recording& recording : list.room().first(list.found)) {
    recording.timestamp = static_cast<int>(pbx_time_to_seconds(current, recording.time));
  }
  return list.release(*count);
} catch (...) {
  return nullptr;
}

DownLoadParam* pbxapp_get_downloadinfo(const char* id, const char* type) {
  if (id == nullptr || type == nullptr) return nullptr;
  DownLoadParam wanted{};
  set_text(wanted.id, id);
  set_text(wanted.type, type);
  return get_record<DownLoadParam>(GET_DOWNL_AUDIOINFO, {&wanted, kSmallBody});
}

int pbxapp_play_sound_to_exten(const PlaySound* sound) {
  return status_call(PLAY_SOUND_TO_EXTEN, {sound, kLargeBody});
}
