// The web addresses from which the host itself fetches photos and audio.
#include "pbxclient/features/addresses.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <quorin/media.h>
#include <quorin/settings.h>

#include "pbxclient/control/connection.h"
#include "pbxclient/features/calls.h"
#include "relay/relay.h"
#include "relay/waiting.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/session.h"

namespace quorin {

std::string web_address(const ActiveServer& server, bool https, std::string_view path) {
  const std::string origin = https ? "https://" + server.host
                                   : "http://" + server.host + ":" + std::to_string(server.port);
  return origin + "/" + std::string(path);
}

}  // namespace quorin

using namespace quorin;

namespace {

// Hosts may use the whole buffer, however short the address in it.
constexpr int kAddressSize = 256;

// A path on the web server of the PBX that we are connected to. Empty when there is none.
std::string pbx_address(bool https, const std::string& path) {
  const ActiveServer server = activeserver();
  if (server.host.empty()) return {};
  return web_address(server, https, https ? "quorin_record/" + path : path);
}

std::string photo_address(const AppSession& s, const char* name, const char* cloudname) {
  if (has_relay(s)) {
    const std::string store(text_of(s.srvinfo.ossphotourl));
    return store.empty() ? "" : store + cloudname;
  }
  const bool cloud = text_of(s.srvinfo.servertype) == "cloud";
  return pbx_address(cloud, std::string("quorinhttp/photos/") + name);
}

// Where an audio file lies on the PBX, and what its web server wants to see for it.
struct AudioSource {
  std::string path;
  std::string key;
  bool https = false;
};

std::optional<AudioSource> find_voicemail(const char* id) {
  const HostPtr<DownLoadParam> info(pbxapp_get_downloadinfo(id, "voicemail"));
  if (!info) return std::nullopt;
  return AudioSource{info->filepath, info->httpkey, text_of(info->sbcmark) == "yes"};
}

std::optional<AudioSource> find_recording(const char* path) {
  constexpr size_t kMaxKeyLength = 63;
  const HostPtr<SingleConfig> config(pbxapp_get_singleconf("HttpKey"));
  if (!config) return std::nullopt;
  return AudioSource{path, std::string(text_of(config->confvalue).substr(0, kMaxKeyLength)),
                     text_of(config->c2value) == "yes"};
}

std::optional<std::string> direct_audio_address(const char* file, std::string_view type) {
  const auto source = type == "voicemail" ? find_voicemail(file) : find_recording(file);
  if (!source) return std::nullopt;
  // The web server's tree begins at the folder that is named after the type.
  const size_t start = source->path.find(type);
  if (start == std::string::npos) return std::nullopt;
  return pbx_address(source->https, source->path.substr(start) + "&" + source->key);
}

int qcs_download_file(const QcsDownload* download) noexcept {
  return status_call(QCS_DOWNLOAD_FILE, {download, kLargeBody});
}

// The relay opens a port for the file first; then the PBX is told to push it there.
std::optional<std::string> relay_audio_address(const RelayBlock& relay, const char* file,
                                               const char* type, int size, int start, int end) {
  const int64_t length = int64_t{end >= 1 ? end : size} - start;
  if (!std::in_range<int>(length)) return std::nullopt;
  const std::shared_ptr<const StopSignal> stop = current_connection()->download_stop();
  const auto offer = get_tcpdwonload_info(file, static_cast<int>(length), stop.get());
  if (!offer) return std::nullopt;

  QcsDownload download{.port = offer->tcpport, .cursize = start, .endsize = end};
  set_text(download.filepath, file);
  set_text(download.type, type);
  set_text(download.ip, text_of(relay.qcsip));
  if (qcs_download_file(&download) != 0) return std::nullopt;
  return offer->url;
}

}  // namespace

char* pbxapp_get_photo_url(const char* name, const char* cloudname) try {
  if (name == nullptr || cloudname == nullptr) return nullptr;
  const std::string address = photo_address(session().copy(), name, cloudname);
  QLOG_DEBUG("photo url:%s\n", address.c_str());
  return allocate_text(address, kAddressSize).release();
} catch (...) {
  return nullptr;
}

// The address holds the download key, so it is not logged.
char* pbxapp_get_audiofile_url(const char* file, const char* type, int size, int start,
                               int end) try {
  if (file == nullptr || type == nullptr) return nullptr;
  const AppSession current = session().copy();
  const auto address = has_relay(current)
                           ? relay_audio_address(current.relay, file, type, size, start, end)
                           : direct_audio_address(file, type);
  return address ? allocate_text(*address, kAddressSize).release() : nullptr;
} catch (...) {
  return nullptr;
}
