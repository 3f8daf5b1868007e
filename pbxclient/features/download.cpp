#include "pbxclient/features/download.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

#include <quorin/utils.h>

#include "pbxclient/control/connection.h"
#include "pbxclient/control/timing.h"
#include "pbxclient/features/addresses.h"
#include "pbxclient/features/calls.h"
#include "pbxclient/login/gate.h"
#include "relay/relay.h"
#include "relay/waiting.h"
#include "runtime/cipher.h"
#include "runtime/files.h"
#include "runtime/http.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "runtime/waiting.h"
#include "session/folder_lock.h"
#include "session/paths.h"
#include "session/session.h"

namespace quorin {
namespace {

constexpr size_t kMaxFileSize = size_t{128} << 20;

struct Download {
  std::string url;
  std::string key;
};

// How often a download that waits for another of its kind looks whether it has ended itself.
constexpr std::chrono::milliseconds kStopCheck{10};

// One for each kind, whose file has a fixed name. Held for a whole download, so the other kind
// never waits for it, and one of the same kind only within its own time.
TurnLock& file_lock(BulkFile kind) {
  static auto& locks = *new std::array<TurnLock, 2>;
  return locks[kind == BulkFile::kCallRecords ? 0 : 1];
}

// The file of one kind for as long as it lives, unless it could not be had by the deadline or
// before `stop` was raised.
Turn file_turn(BulkFile kind, std::chrono::steady_clock::time_point deadline,
               const StopSignal* stop = nullptr) {
  return Turn(
      file_lock(kind), deadline, [stop] { return stop == nullptr || !stop->raised(); }, kStopCheck);
}

// Named alike at the relay.
StoredFile stored_file(BulkFile kind) {
  return kind == BulkFile::kCallRecords ? StoredFile::kCallRecords : StoredFile::kContacts;
}

std::optional<DataUseHttp> pbxapp_sync_call_cdr_by_http(const ExtDetailHttp& route) {
  const Exchange exchange = call_pbx(SYNC_CALL_CDR_HTTP, {&route, kSmallBody});
  if (exchange.outcome == Exchange::kEngineFailed) {
    QLOG_ERROR("get_ext_cdr fail ret===%d.\n", exchange.code);
  } else if (!exchange.answered()) {
    QLOG_ERROR("build_req_data fail.\n");
  }
  return record_of<DataUseHttp>(exchange);
}

std::optional<DataUseHttp> pbxapp_get_all_ext_detailed_info_http(const ExtDetailHttp& route) {
  return fetch_record<DataUseHttp>(GET_ALL_EXT_DETAILED_INFO_HTTP, {&route, kSmallBody});
}

// What a download began for. A logout cancels the ticket; another user signing in without one
// changes the rest. Either ends the downloads of the connection that was current at the start.
struct LoginAtStart {
  LoginTicket ticket;
  std::shared_ptr<const StopSignal> stop;
  AppSession session;
};

LoginAtStart login_at_start() {
  // The ticket first: a logout after it cancels it, whatever the session says. Then the
  // connection: a login after it closes that connection before it changes the session.
  const LoginTicket ticket = LoginTicket::take();
  std::shared_ptr<const StopSignal> stop = current_connection()->download_stop();
  return {ticket, std::move(stop), session().copy()};
}

// Whether to give up before the next step.
bool ended(const LoginAtStart& start) {
  return start.ticket.cancelled() || start.stop->raised() || !*start.stop;
}

bool still_on(const LoginAtStart& start) {
  if (start.ticket.cancelled()) return false;
  return session().with([&](const AppSession& now) {
    return text_of(now.srvinfo.sn) == start.session.srvinfo.sn &&
           text_of(now.extension) == start.session.extension;
  });
}

// AES in ECB mode writes whole blocks, so any other length was cut. The call records need nothing
// more: their count, checked as they are stored, tells when some are missing.
bool is_whole(BulkFile kind, std::string_view ciphertext, std::string_view text) {
  if (ciphertext.size() % kAesBlockSize != 0) return false;
  return kind == BulkFile::kCallRecords || is_whole_json(text);
}

std::optional<Download> prepare(BulkFile kind, const LoginAtStart& start) {
  const AppSession& s = start.session;
  ExtDetailHttp route{};
  std::optional<RelayDownload> relayed;
  if (has_relay(s)) {
    relayed = get_tcpdwonload_info(name_of(stored_file(kind)), 0, start.stop.get());
    if (!relayed) return std::nullopt;
    set_text(route.type, "qcs");
    set_text(route.ip, s.relay.qcsip);
    route.port = relayed->tcpport;
  }
  // Unless its downloads have ended, the connection of the start is still the current one.
  if (ended(start)) return std::nullopt;

  const std::optional<DataUseHttp> file = kind == BulkFile::kCallRecords
                                              ? pbxapp_sync_call_cdr_by_http(route)
                                              : pbxapp_get_all_ext_detailed_info_http(route);
  if (!file) return std::nullopt;
  const bool cloud = text_of(s.srvinfo.servertype) == "cloud";
  return Download{relayed ? relayed->url : web_address(activeserver(), cloud, text_of(file->url)),
                  file->key};
}

bool http_download_file(const std::string& url, const std::string& path,
                        std::chrono::steady_clock::time_point deadline, const StopSignal& stop) {
  // Emptied first, so that an answer without a body can't leave an older file to be read.
  const Descriptor file = open_file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, kOwnerOnly);
  // One that an older release left behind keeps its mode through the O_TRUNC.
  if (file) fchmod(file.get(), kOwnerOnly);
  if (!file) {
    QLOG_ERROR("open file error filename:%s.\n", path.c_str());
    return false;
  }
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const HttpRequest request{.url = url,
                            .timeout = std::max(left, std::chrono::milliseconds(1)),
                            .credential = settings::kDownloadCredential,
                            .only_success_status = true,
                            .stop_fd = stop.fd()};
  size_t size = 0;
  const int code = http_transfer(request, [&](std::string_view piece) {
    return (size += piece.size()) <= kMaxFileSize && write_all(file.get(), piece);
  });
  if (code != 0) QLOG_ERROR("curl error res:%d\n", code);
  return code == 0;
}

// Within the time of one download, the wait for another of the same kind included.
std::optional<std::string> download_and_read(BulkFile kind, const std::string& url,
                                             const StopSignal& stop) {
  const auto deadline = std::chrono::steady_clock::now() + control_timing.download_timeout;
  const Turn turn = file_turn(kind, deadline, &stop);
  if (!turn) {
    QLOG_ERROR("download not begun: another of its kind held its file until it ended.\n");
    return std::nullopt;
  }
  const std::string path = path_of(stored_file(kind));
  // The name is the same in every process: another's download in this folder would be cut short.
  if (!holds_folder_of(path)) return std::nullopt;
  const Owned<const char, utils_file_remove> removed_at_the_end(path.c_str());
  if (!http_download_file(url, path, deadline, stop)) return std::nullopt;
  std::optional<std::string> content = read_file(path, kMaxFileSize);
  if (!content) QLOG_ERROR("open file error filename:%s.\n", path.c_str());
  return content;
}

}  // namespace

std::optional<std::string> fetch_bulk_file(BulkFile kind) {
  const LoginAtStart start = login_at_start();
  if (ended(start)) return std::nullopt;
  const std::optional<Download> download = prepare(kind, start);
  if (!download) return std::nullopt;
  QLOG_DEBUG(
      kind == BulkFile::kCallRecords ? "download cdr url:%s\n" : "download extdetail url:%s\n",
      download->url.c_str());
  const auto content = download_and_read(kind, download->url, *start.stop);
  if (!content) return std::nullopt;

  std::optional<std::string> text = aes_ecb(Direction::kDecrypt, *content, download->key);
  if (!text) {
    QLOG_ERROR("decrypt error.\n");
    return std::nullopt;
  }
  text->resize(until_nul(*text).size());
  if (!is_whole(kind, *content, *text)) {
    QLOG_ERROR("download cut short.\n");
    return std::nullopt;
  }
  if (!still_on(start)) {
    QLOG_DEBUG("download dropped: the login it began for is over.\n");
    return std::nullopt;
  }
  return text;
}

void remove_unfinished_downloads() {
  for (const BulkFile kind : {BulkFile::kCallRecords, BulkFile::kContacts}) {
    const Turn turn = file_turn(kind, std::chrono::steady_clock::now());
    // Only a process that holds the folder knows that no download of the folder is under way.
    const std::string path = path_of(stored_file(kind));
    if (turn && holds_folder_of(path)) utils_file_remove(path.c_str());
  }
}

}  // namespace quorin
