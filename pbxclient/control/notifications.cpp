#include "pbxclient/control/notifications.h"

#include "pbxclient/cdr/sync.h"
#include "pbxclient/control/elements.h"
#include "pbxclient/control/sip_account.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/events.h"
#include "session/session.h"

namespace quorin {
namespace {

template <class T>
EventContent content_of(const T& record) {
  return {allocate_copy(record), sizeof record};
}

// A missing element leaves the record zero-filled.
template <class T>
EventContent one_record(std::string_view text) {
  T record{};
  data2struct(text, record);
  return content_of(record);
}

template <class T>
std::optional<EventContent> list(std::string_view text, const Notification& notification) {
  const int count = notification.cnt;
  if (!is_list_count<T>(count)) return std::nullopt;
  HostPtr<T> records = allocate_list<T>(count);
  if (count > 0 && !records) return EventContent{nullptr, notification.length};
  for (int i = 0; i < count && !text.empty(); ++i) read_next(text, records.get()[i]);
  return EventContent{std::move(records), static_cast<int>(count * sizeof(T))};
}

std::optional<EventContent> contacts(const Notification& notification) {
  const std::string_view text = notification.text;
  const auto version = between(text, "<Version>", "</Version>");
  const std::string_view elements = version ? after(text, "</Version>").value_or(text) : text;
  std::optional<EventContent> content = list<ExtContactDetail>(elements, notification);
  // Without its contacts, the event would make the host take the new version for granted.
  if (!content || (notification.cnt > 0 && !content->data)) return std::nullopt;
  content->counters = {to_int(version.value_or("")),
                       to_int(between(text, "<Total>", "</Total>").value_or("")),
                       to_int(between(text, "<Cur>", "</Cur>").value_or(""))};
  return content;
}

std::optional<EventContent> store_call_record(std::string_view text, const WriteStart& store) {
  CallCdr notified{};
  if (!data2struct(text, notified)) return std::nullopt;
  const std::optional<Cdr> stored = store_notified_cdr(notified, store);
  if (!stored) return std::nullopt;
  return content_of(*stored);
}

std::optional<EventContent> take_sip_account(std::string_view text) {
  SipExtensionInfo account{};
  if (!data2struct(text, account)) return std::nullopt;
  return content_of(update_sip_account(account));
}

EventContent refresh_server_info() {
  return content_of(session().with([](AppSession& s) {
    set_text(s.srvinfo.showprivacypolicy, "");
    return s.srvinfo;
  }));
}

std::optional<EventContent> apply(const Notification& notification, const WriteStart& store) {
  switch (notification.eventid) {
    case EVENT_CDR_UPDATED:
      return store_call_record(notification.text, store);
    case EVENT_SIPPASSWORD_CHANGED:
      return take_sip_account(notification.text);
    case EVENT_SERVERINFO_REFRESH:
      return refresh_server_info();
    default:
      return read_notification(notification);
  }
}

}  // namespace

std::optional<EventContent> read_notification(const Notification& notification) {
  const std::string_view text = notification.text;
  switch (notification.eventid) {
    case EVENT_EXT_STATUS_CHANGED:
      return list<ExtStatus>(text, notification);
    case EVENT_CALL_STATUS_CHANGED:
      return list<Call>(text, notification);
    case EVENT_EXT_CONTACT_CHANGED:
      return contacts(notification);
    case EVENT_FEATURE_CODE_CHANGED:
      return one_record<FeatureCode>(text);
    case EVENT_PBX_CONF_CHANGED:
      return one_record<PbxConf>(text);
    case EVENT_VOICEMAIL_STATUS_CHANGED:
      return one_record<VoicemailStatus>(text);
    case EVENT_DIAL_CANCEL:
      return one_record<DialCancel>(text);
    case EVENT_PBX_PRESENCE_CHANGED:
      return one_record<PbxPresence>(text);
    case EVENT_PRESENCE_STATUS_CHANGED:
      return one_record<PresenceStatus>(text);
    case EVENT_IM_STATUS_CHANGED:
      return one_record<IMStatus>(text);
    case EVENT_NOTIFY_MESSAGE_2030:
    case EVENT_NOTIFY_MESSAGE_2031:
    case EVENT_NOTIFY_MESSAGE_2032:
      return one_record<NotifyMessage>(text);
    case EVENT_CONF_STATUS_CHANGED:
      return one_record<ConfStatusChange>(text);
    default:
      return EventContent{nullptr, notification.length};
  }
}

void handleReceivedEvent(const Notification& notification, const WriteStart& store) {
  QLOG_DEBUG("handle event, eventid:%d\n", notification.eventid);
  std::optional<EventContent> content = apply(notification, store);
  if (!content) return;
  pbxapp_add_event(notification.eventid, content->data.release(), content->len,
                   content->counters.data());
}

}  // namespace quorin
