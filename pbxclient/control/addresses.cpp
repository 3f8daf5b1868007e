// A lookup leaves its result in ipinfo.tmp, and the next caller makes that the new ipinfo.json. So
// a result that came too late for its own caller still serves the next, in a later run as well.
#include "pbxclient/control/addresses.h"

#include <arpa/inet.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <quorin/login.h>

#include "pbxclient/control/timing.h"
#include "pbxclient/control/transport_socket.h"
#include "runtime/files.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/socket_address.h"
#include "runtime/text.h"
#include "session/paths.h"
#include "session/session.h"
#include "session/tasks.h"

namespace quorin {
namespace {

constexpr size_t kMaxFileSize = 4096;

// A lookup can't be broken off. With a dead name server, more of them would use up the pool.
constexpr int kMaxLookups = 4;

struct Lookup {
  bool ended = false;
  std::optional<std::string> ip;
};

struct Lookups {
  std::mutex file_mutex;  // for writing ipinfo.tmp
  std::mutex mutex;       // guards `running` and every Lookup
  std::condition_variable changed;
  int running = 0;
};

Lookups& lookups() {
  static auto& state = *new Lookups;
  return state;
}

void store_result(const std::string& host, const std::string& ip) {
  const Json object(cJSON_CreateObject());
  const bool whole = cJSON_AddStringToObject(object.get(), "hostname", host.c_str()) &&
                     cJSON_AddStringToObject(object.get(), "ip", ip.c_str()) &&
                     cJSON_AddNumberToObject(object.get(), "af", AF_INET);
  const std::optional<std::string> text = whole ? print_json(object.get()) : std::nullopt;
  const std::string path = path_of(StoredFile::kLookup);
  const std::lock_guard lock(lookups().file_mutex);
  if (!text || !replace_file(path, path_of(StoredFile::kLookupTemporary), *text)) {
    QLOG_ERROR("can not write file: %s\n", path.c_str());
  }
}

std::optional<std::string> look_up(const std::string& host) try {
  const Unawaited unawaited;
  std::optional<std::string> ip = resolve_host(host);
  if (!ip) return std::nullopt;
  QLOG_DEBUG("get ipaddr:%s, af=%d from hostname %s\n", ip->c_str(), AF_INET, host.c_str());
  store_result(host, *ip);
  return ip;
} catch (const std::bad_alloc&) {
  return std::nullopt;
}

void cb_pthread_get_ipaddr(const std::string& host, Lookup& lookup) {
  std::optional<std::string> ip = look_up(host);
  const std::lock_guard lock(lookups().mutex);
  lookup = {true, std::move(ip)};
  --lookups().running;
  lookups().changed.notify_all();
}

bool pick_up_result() {
  return std::rename(path_of(StoredFile::kLookup).c_str(),
                     path_of(StoredFile::kLookupResult).c_str()) == 0;
}

// The address, if the lookup that this starts finds it in time.
std::optional<std::string> await_lookup(const std::string& host,
                                        const std::function<bool()>& abandoned) {
  Lookups& state = lookups();
  const auto started = std::chrono::steady_clock::now();
  const auto lookup = std::make_shared<Lookup>();
  std::unique_lock lock(state.mutex);
  if (state.running < kMaxLookups && run_task([=] { cb_pthread_get_ipaddr(host, *lookup); })) {
    ++state.running;
  }

  const auto over = [&] { return lookup->ended || (abandoned && abandoned()); };
  state.changed.wait_until(lock, started + control_timing.lookup_head_start, over);
  for (bool late = false; !pick_up_result() && !over() && !late;) {
    const auto status = state.changed.wait_until(lock, started + control_timing.lookup_limit);
    late = status == std::cv_status::timeout;
  }
  return lookup->ip;
}

std::string stored_text(const cJSON* object, const char* key) {
  return std::string(view(cJSON_GetStringValue(cJSON_GetObjectItem(object, key))));
}

enum class Probe { kAnswered, kSilent, kNoSocket };

Probe probe(const AppSession& s, const std::string& host, int port) {
  if (host.empty()) return Probe::kSilent;
  const std::string ip = pbxapp_get_ipaddr(host);
  const TransportSocket socket(std::string(text_of(s.ipaddrinfo.localip)),
                               s.loginflag == LOGINFLAG_QCS);
  if (socket.id() <= 0) return Probe::kNoSocket;
  const bool connected = socket_conn_udt(socket.id(), ip.c_str(), port, AF_INET) == 0;
  return connected ? Probe::kAnswered : Probe::kSilent;
}

// Empty where nothing is asked for; nothing when neither address answers.
std::optional<std::string> find_server(int mode, int order) {
  const AppSession s = session().copy();
  std::pair<std::string, int> servers[] = {
      {std::string(text_of(s.ipaddrinfo.localip)), s.ipaddrinfo.localport},
      {std::string(text_of(s.ipaddrinfo.publicip)), s.ipaddrinfo.publicport}};
  if (mode == NETWORK_LAN) return pbxapp_get_ipaddr(servers[0].first);
  if (mode == NETWORK_REMOTE) return pbxapp_get_ipaddr(servers[1].first);
  if (mode != NETWORK_BOTH || (order != 0 && order != 1)) return "";

  if (order == 1) std::swap(servers[0], servers[1]);
  for (const auto& [host, port] : servers) {
    const Probe result = probe(s, host, port);
    if (result == Probe::kAnswered) return host;
    if (result == Probe::kNoSocket) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ask_name_server(const std::string& host) {
  const std::optional<SocketAddress> found = first_ipv4(host.c_str());
  if (!found) return std::nullopt;
  return host_text(*found, AF_INET);
}

std::string pbxapp_get_ipaddr(const std::string& host, const std::function<bool()>& abandoned) {
  if (host.empty() || inet_addr(host.c_str()) != INADDR_NONE) return host;

  std::string ip = await_lookup(host, abandoned).value_or("");
  const Json stored =
      parse_json(read_file(path_of(StoredFile::kLookupResult), kMaxFileSize).value_or(""));
  const std::string stored_host = stored_text(stored.get(), "hostname");
  if (ip.empty() && stored_host == host) ip = stored_text(stored.get(), "ip");
  if (ip.empty()) ip = host;
  QLOG_DEBUG("ipaddr:%s, oldhostname:%s\n", ip.c_str(), stored_host.c_str());
  return ip;
}

void wake_address_waiters() {
  const std::lock_guard lock(lookups().mutex);
  lookups().changed.notify_all();
}

}  // namespace quorin

int pbxapp_get_server_ip(int mode, char* out, int outsize, int order) try {
  if (out == nullptr) return -1;
  const std::optional<std::string> found = quorin::find_server(mode, order);
  if (!found) return -1;
  if (!found->empty()) quorin::copy_text(out, outsize, *found);
  return 0;
} catch (...) {
  return -1;
}
