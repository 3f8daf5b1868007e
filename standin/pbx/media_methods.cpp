// Call records, voicemail, recordings, and the files that go to the web server or to the relay.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/time.h>

#include <algorithm>

#include "runtime/cipher.h"
#include "runtime/md5.h"
#include "runtime/platform.h"
#include "runtime/text.h"
#include "standin/pbx/methods.h"

namespace quorin::standin::pbx {
namespace {

constexpr size_t kExportsKept = 32;

// Only to loopback, whatever the request names; so it also succeeds or fails at once.
Descriptor connect_to_relay(const std::string& host, int port) {
  sockaddr_in v4{.sin_family = AF_INET, .sin_port = htons(port)};
  sockaddr_in6 v6{.sin6_family = AF_INET6, .sin6_port = htons(port), .sin6_addr = in6addr_loopback};
  const bool is_v6 = host == "::1";
  inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &v4.sin_addr);
  if (!is_v6 && ntohl(v4.sin_addr.s_addr) >> 24 != IN_LOOPBACKNET) return {};

  Descriptor socket = open_socket(is_v6 ? AF_INET6 : AF_INET, SOCK_STREAM);
  const timeval limit{.tv_sec = 5};
  setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const auto* address = is_v6 ? reinterpret_cast<sockaddr*>(&v6) : reinterpret_cast<sockaddr*>(&v4);
  if (connect(socket.get(), address, is_v6 ? sizeof v6 : sizeof v4) != 0) return {};
  return socket;
}

Answer deliver(Context& c, const std::string& host, int port, std::string bytes, Answer reply) {
  Descriptor socket = connect_to_relay(host, port);
  if (!socket) return Answer::refusal("502", "relay unreachable");
  c.delivery = Delivery{std::move(socket), std::move(bytes)};
  return reply;
}

Answer new_call_records(Context& c) {
  const std::string known = wrapped_text(c.request, "lastdate");
  return listed(
      those(c.company.call_records, [&](const CallCdr& call) { return call.starttime > known; }));
}

Answer call_records_file(Context& c) {
  const std::vector<CallCdr>& calls = c.company.call_records;
  return offer_file(c, "cdr.xml",
                    element("cdr", element("Total", std::to_string(calls.size())) + xml(calls)));
}

bool is_unread(const QNVoiceMail& message) {
  return text_of(message.isread) != "yes";
}

Answer list_voicemail(Context& c) {
  const auto search = c.request.record<SearchVoiceMail>();
  return listed(those(c.company.voicemail, [&](const QNVoiceMail& message) {
    return text_of(message.datetime) >= search.starttime &&
           (text_of(search.status) != "unread" || is_unread(message));
  }));
}

Answer count_unread(Context& c) {
  SingleConfig count{"unreadcount"};
  set_text(count.confvalue, std::to_string(those(c.company.voicemail, is_unread).size()));
  return ok(xml(count));
}

Answer operate_voicemail(Context& c) {
  const auto order = c.request.record<OperateVoiceMail>();
  const std::string_view operation = order.operate;
  std::vector<QNVoiceMail>& mailbox = c.company.voicemail;
  QNVoiceMail* message = find_by(mailbox, &QNVoiceMail::msgid, order.msgid);
  if (message == nullptr) return not_found();

  if (operation == "read" || operation == "unread") {
    set_text(message->isread, operation == "read" ? "yes" : "no");
  } else if (operation == "delete") {
    c.company.audio.erase(message->filename);
    mailbox.erase(mailbox.begin() + (message - mailbox.data()));
  } else {
    return Answer::refusal("400", "unknown operation");
  }
  return ok();
}

Answer list_recordings(Context& c) {
  const auto search = c.request.record<SearchRecord>();
  std::vector<Recording> found = those(c.company.recordings, [&](const Recording& recording) {
    const std::string_view time = recording.time;
    return time >= search.starttime && (search.endtime[0] == '\0' || time <= search.endtime) &&
           contains(recording.callernum, search.caller);
  });
  if (search.appcount > 0) found.resize(std::min<size_t>(found.size(), search.appcount));
  return listed(found);
}

// A message may be named by its id as well as by its file.
std::optional<std::string> audio_path(Company& company, const char* name) {
  const QNVoiceMail* message = find_by(company.voicemail, &QNVoiceMail::msgid, name);
  const std::string path = message != nullptr ? message->filename : name;
  return company.audio.contains(path) ? std::optional(path) : std::nullopt;
}

Answer locate_audio(Context& c) {
  auto download = c.request.record<DownLoadParam>();
  const auto path = audio_path(c.company, download.id);
  if (!path) return not_found();
  const SingleConfig& key = c.company.config["HttpKey"];
  set_text(download.filepath, *path);
  set_text(download.httpkey, key.confvalue);
  set_text(download.sbcmark, key.c2value);
  return ok(xml(download));
}

Answer deliver_audio(Context& c) {
  const auto download = c.request.record<QcsDownload>();
  const auto path = audio_path(c.company, download.filepath);
  if (!path) return not_found();
  const std::string& sound = c.company.audio[*path];
  const int size = static_cast<int>(sound.size());
  const int end = download.endsize > 0 ? std::min(download.endsize, size) : size;
  if (download.cursize < 0 || download.cursize > end) return Answer::refusal("416", "bad range");
  return deliver(c, download.ip, download.port,
                 sound.substr(download.cursize, end - download.cursize), ok());
}

Answer play_sound(Context& c) {
  return audio_path(c.company, c.request.record<PlaySound>().filepath) ? ok() : not_found();
}

}  // namespace

Answer offer_file(Context& c, std::string_view name, std::string_view content) {
  const std::string key = random_key().value();
  const std::string path = "quorinhttp/export/" + random_key().value() + "/" + std::string(name);
  std::string file = aes_ecb(Direction::kEncrypt, content, key).value();

  DataUseHttp where{"200", "ok"};
  set_text(where.url, path);
  set_text(where.md5sum, md5_hex(file));
  set_text(where.encode, "aes");
  set_text(where.key, key);

  const auto route = c.request.record<ExtDetailHttp>();
  if (text_of(route.type) == "qcs") {
    return deliver(c, route.ip, route.port, std::move(file), ok(xml(where)));
  }
  if (c.exports.size() == kExportsKept) c.exports.pop_front();
  c.exports.emplace_back(path, std::move(file));
  return ok(xml(where));
}

Methods media_methods() {
  return {
      {"SYNC_CALL_CDR", new_call_records},    {"SYNC_CALL_CDR_HTTP", call_records_file},
      {"GET_ALL_VOICEMAIL", list_voicemail},  {"GET_ALL_UNREAD_VOICEMAIL", list_voicemail},
      {"GET_UNREAD_VOICEMAIL", count_unread}, {"OPERATE_VOICEMAIL", operate_voicemail},
      {"GET_RECORDING", list_recordings},     {"GET_DOWNL_AUDIOINFO", locate_audio},
      {"QCS_DOWNLOAD_FILE", deliver_audio},   {"PLAY_SOUND_TO_EXTEN", play_sound},
  };
}

}  // namespace quorin::standin::pbx
