// The control connection: from its bytes to the host's callback and the call-record store.
#include <algorithm>

#include <quorin/log.h>

#include "pbxclient/cdr/store.h"
#include "pbxclient/cdr/sync.h"
#include "pbxclient/control/elements.h"
#include "pbxclient/control/envelope.h"
#include "pbxclient/control/notifications.h"
#include "pbxclient/control/record_cutter.h"
#include "runtime/cipher.h"
#include "session/events.h"
#include "session/session.h"
#include "tests/fuzz/targets.h"

namespace quorin::fuzz {
namespace {

using Texts = std::vector<std::string>;

constexpr std::string_view kLastMessage = "<?xml version=\"1.0\"?><rsp/>";

std::string sealed(std::string_view text) {
  return aes_ecb(Direction::kEncrypt, text, kAesKey).value_or("");
}

// Each paragraph is encrypted and ended. One that begins with '+' is not ended, and one that begins
// with '!' goes on the wire as it is.
std::string encrypted_stream(const std::vector<std::string_view>& texts) {
  std::string stream;
  for (const std::string_view text : texts) {
    if (text.starts_with('!')) {
      stream += text.substr(1);
    } else if (text.starts_with('+')) {
      stream += sealed(text.substr(1));
    } else {
      stream.append(sealed(text)).append(kSeparator);
    }
  }
  return stream;
}

Texts cut(const std::vector<std::string_view>& reads, std::string_view key) {
  RecordCutter cutter;
  Texts records;
  for (const std::string_view bytes : reads) {
    cutter.append(bytes);
    while (auto record = cutter.next(key)) records.push_back(std::move(*record));
  }
  return records;
}

Texts cut_both_ways(std::string_view stream, std::string_view key) {
  Texts records = cut({stream}, key);
  FUZZ_CHECK(cut(short_reads(stream), key) == records);
  return records;
}

// A host walks the payload by its length, and prints what it finds.
template <class T>
void check_payload(const EventData& event) {
  FUZZ_CHECK(event.len > 0 && event.len % sizeof(T) == 0);
  const std::span records(static_cast<const T*>(event.data), event.len / sizeof(T));
  FUZZ_CHECK(texts_are_terminated(record_type<T>(), &records.front()));
  FUZZ_CHECK(texts_are_terminated(record_type<T>(), &records.back()));
}

int take_event(EventData* event) {
  static constexpr std::pair<EventId, void (*)(const EventData&)> kPayloads[] = {
      {EVENT_EXT_STATUS_CHANGED, check_payload<ExtStatus>},
      {EVENT_CALL_STATUS_CHANGED, check_payload<Call>},
      {EVENT_SIPPASSWORD_CHANGED, check_payload<ServerInfo>},
      {EVENT_SERVERINFO_REFRESH, check_payload<ServerInfo>},
      {EVENT_FEATURE_CODE_CHANGED, check_payload<FeatureCode>},
      {EVENT_PBX_CONF_CHANGED, check_payload<PbxConf>},
      {EVENT_VOICEMAIL_STATUS_CHANGED, check_payload<VoicemailStatus>},
      {EVENT_DIAL_CANCEL, check_payload<DialCancel>},
      {EVENT_PBX_PRESENCE_CHANGED, check_payload<PbxPresence>},
      {EVENT_PRESENCE_STATUS_CHANGED, check_payload<PresenceStatus>},
      {EVENT_IM_STATUS_CHANGED, check_payload<IMStatus>},
      {EVENT_NOTIFY_MESSAGE_2030, check_payload<NotifyMessage>},
      {EVENT_NOTIFY_MESSAGE_2031, check_payload<NotifyMessage>},
      {EVENT_NOTIFY_MESSAGE_2032, check_payload<NotifyMessage>},
      {EVENT_CONF_STATUS_CHANGED, check_payload<ConfStatusChange>},
      {EVENT_EXT_CONTACT_CHANGED, check_payload<ExtContactDetail>},
  };
  if (event->data == nullptr) return 0;
  for (const auto& [id, check] : kPayloads) {
    if (id != event->eventid) continue;
    check(*event);
    return 0;
  }
  FUZZ_CHECK(event->eventid == EVENT_CDR_UPDATED && event->len == sizeof(Cdr));
  return 0;
}

// Whatever the reader would take for a secret, the log must not show.
void check_secrets_stay_out_of_the_log(std::string_view text) {
  ServerInfo server{};
  SipExtensionInfo account{};
  IMInfo messaging{};
  const std::string_view shown = loggable_text(text);
  data2struct(shown, server);
  data2struct(shown, account);
  data2struct(shown, messaging);
  for (const char* secret : std::initializer_list<const char*>{
           server.srvaeskey, server.sippasswd, server.md5password, server.sipencryptpass,
           server.imtoken, server.imappkey, account.password, messaging.imtoken,
           messaging.imappkey}) {
    FUZZ_CHECK(*secret == '\0');
  }
}

void dispatch(const Texts& records, const Keys& keys) {
  for (const std::string& record : records) {
    const std::string text = commdata_descrypt(record, keys);
    check_secrets_stay_out_of_the_log(text);
    const Message message = data_parse_main(text);
    if (const auto* reply = std::get_if<Reply>(&message)) FUZZ_CHECK(reply->param.data == text);
    if (const auto* notification = std::get_if<Notification>(&message)) {
      handleReceivedEvent(*notification, begin_write({"SN1", "1001"}));
    }
  }
}

void sign_in() {
  use_scratch_storage();
  AppSession s{};
  set_text(s.extension, "1001");
  set_text(s.srvinfo.supportlinkedid, "yes");
  session().set(s);
  g_logout_status = 0;
  pbxapp_set_callback(take_event);
}

std::vector<Cdr> stored_rows() {
  Database db;
  std::vector<Cdr> rows = db_read_cdr(db, 1000);
  FUZZ_CHECK(db_read_cdr_count(db) == std::ssize(rows));
  return rows;
}

}  // namespace

// The input is a stream before the key exchange, and its paragraphs make one after it. There is no
// call-record store, which has a target of its own.
void control_stream(std::string_view input) {
  sign_in();
  dispatch(cut_both_ways(input, ""), {});

  std::vector<std::string_view> texts = paragraphs(input);
  texts.push_back(kLastMessage);
  const Texts records = cut_both_ways(encrypted_stream(texts), kAesKey);
  dispatch(records, {ENCRYPT_AES, nullptr, std::string(kAesKey)});

  const auto is_xml = [](std::string_view text) { return text.starts_with("<?xml ve"); };
  if (!std::all_of(texts.begin(), texts.end(), is_xml)) return;
  FUZZ_CHECK(records.size() == texts.size());
  for (size_t i = 0; i < texts.size(); ++i) FUZZ_CHECK(records[i] == sealed(texts[i]));
}

// Each paragraph is a notified call record, or with a `cnt` the reply to a synchronisation.
void call_records(std::string_view input) {
  constexpr size_t kMostParagraphs = 8;
  sign_in();
  [[maybe_unused]] static const int created = db_cdr_create();
  FUZZ_CHECK(cdr_init({"SN1", "1001"}, "yes",
                      {storage_place(StoredFile::kCallStore), [] { return false; }}) == 0);

  size_t offered = 0;
  std::vector<std::string_view> texts = paragraphs(input);
  texts.resize(std::min(texts.size(), kMostParagraphs));
  for (std::string_view text : texts) {
    if (const auto cnt = between(text, "cnt=\"", "\"")) {
      store_synchronised_cdrs(text, to_int(*cnt), contains(text, "first"), begin_synchronisation());
    } else {
      handleReceivedEvent({EVENT_CDR_UPDATED, 0, 1, std::string(text)},
                          begin_write({"SN1", "1001"}));
    }
    while (const auto rest = after(text, "</CallCdr>")) {
      text = *rest;
      ++offered;
    }
  }

  // No value may act as SQL: the rows are no more than were sent, and the store is still ours.
  const std::vector<Cdr> rows = stored_rows();
  FUZZ_CHECK(rows.size() <= offered);
  for (const Cdr& row : rows) FUZZ_CHECK(text_of(row.curusername) == "1001");
  Database db;
  FUZZ_CHECK(text_of(db_read_userinfo(db).value().username) == "1001");
}

}  // namespace quorin::fuzz
