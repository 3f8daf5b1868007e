/*
 * Asks the relay's directory over HTTP where a PBX is served and copies the answer into the
 * session's relay block. The request is built from a copy of the session, and the session is taken
 * again only to store the reply, so it is not held during the transfer. Both login functions run
 * ask_directory() and then store_reply(); the refresh also passes on the PBX it asked about,
 * because the session may have changed in the meantime. Settings are checked before anything is
 * sent.
 */
#include "relay/directory.h"

#include <array>

#include <quorin/hash.h>

#include "relay/json_text.h"
#include "relay/relay.h"
#include "relay/setting.h"
#include "runtime/clock.h"
#include "runtime/http.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr size_t kMaxBody = 1023;
constexpr size_t kMaxReply = 4095;
constexpr size_t kMaxNonce = 31;
constexpr int kCodeServed = 200;
constexpr int kCodeRefused = 1001;

// Gives 16 to 31 hex digits. The width in "%04x" is only a minimum: 0x8000002A loses its top bit
// and becomes "002a", while a large number takes eight digits. Only four numbers of eight digits
// each reach 32, and then the last digit is cut.
std::optional<std::string> make_nonce() {
  std::array<uint32_t, 4> numbers{};
  if (!secure_random({reinterpret_cast<unsigned char*>(numbers.data()), sizeof numbers})) {
    return std::nullopt;
  }
  std::string nonce;
  for (const uint32_t number : numbers) nonce += format("%04x", number & INT32_MAX);
  return nonce.substr(0, kMaxNonce);
}

// Nothing, with a log line, when the build lacks a setting that a request needs.
std::optional<std::string_view> usable_url(const Directory& directory, const AppSession& s) {
  const bool beta = s.qcsbeta == 1;
  const std::string_view url = beta ? directory.test_url : directory.url;
  // The && stops at the first empty setting, so one call logs at most one name.
  const bool usable = has_setting(url, beta ? "QUORIN_RELAY_TEST_URL" : "QUORIN_RELAY_URL") &&
                      has_setting(directory.signing_text, "QUORIN_RELAY_SIGNING_TEXT");
  return usable ? std::optional(url) : std::nullopt;
}

template <size_t N>
void read_text(std::string_view reply, std::string_view name, char (&field)[N]) {
  // A value that is missing or does not fit leaves the field as it was, unlike the numbers, which
  // become 0.
  if (const auto value = json_get_value_string(reply, name, N)) set_text(field, *value);
}

// With `only_for`, a session that names another PBX by now is left alone.
int store_reply(std::string_view reply, std::optional<std::string_view> only_for, int& expire) {
  std::string local_sn;
  std::string active_sn;
  const int result = session().with([&](AppSession& s) {
    // Checked under the same hold of the session as the write, so no login can come between the
    // two. Returning here leaves both names empty, hence equal, and nothing is logged below.
    if (only_for && text_of(s.relay.pbxidentify) != *only_for) return 0;
    local_sn = text_of(s.relay.pbxidentify);
    const int outcome = read_directory_reply(reply, s.relay, expire);
    active_sn = text_of(s.relay.pbxidentify);
    return outcome;
  });
  if (active_sn != local_sn) {
    QLOG_DEBUG("QCS_DEBUG hoststandby sn change localsn:%s, active_sn:%s\n", local_sn.c_str(),
               active_sn.c_str());
  }
  return result;
}

}  // namespace

std::optional<std::string> pbxapp_get_qcs_url_jsondata(const DirectoryQuestion& question,
                                                       std::string_view signing_text) {
  const std::string nonce(question.nonce);
  const std::string timestamp = std::to_string(question.timestamp);
  // The hash covers the signing text, nonce and timestamp, joined in this order without
  // separators. The body must carry the same nonce and timestamp strings.
  const HostPtr<char> signature(kp_sha1((std::string(signing_text) + nonce + timestamp).c_str()));
  if (!signature) return std::nullopt;
  // Only the identity and the uuid are escaped; ask_directory() supplies a nonce of hex digits,
  // which needs no escaping.
  std::string body = format(
      R"({"nonce": "%s","timestamp": "%s","signature": "%s","data": {"sn": "%s","uuid": "%s"}})",
      nonce.c_str(), timestamp.c_str(), signature.get(), json_escape(question.sn).c_str(),
      json_escape(question.uuid).c_str());
  // Measured after escaping, so a quotation mark in the identity counts as two characters.
  if (body.size() > kMaxBody) return std::nullopt;
  return body;
}

bool write_data(std::string_view chunk, std::string& reply) {
  // A piece is taken whole or not at all: with 4000 bytes held, 95 more fit, but 96 are refused
  // and the reply stays unchanged.
  if (reply.size() + chunk.size() > kMaxReply) return false;
  reply += chunk;
  return true;
}

std::optional<std::string> ask_directory(const Directory& directory, std::string_view pbxidentify,
                                         const StopSignal* stop) {
  // The uuid in the question below is a view into this copy, which must therefore outlive the
  // building of the body.
  const AppSession s = session().copy();
  const std::optional<std::string_view> url = usable_url(directory, s);
  if (!url) return std::nullopt;

  const auto nonce = make_nonce();
  if (!nonce) return std::nullopt;
  const auto body = pbxapp_get_qcs_url_jsondata(
      {pbxidentify, text_of(s.devicemark), *nonce, now_seconds()}, directory.signing_text);
  if (!body) return std::nullopt;

  const HttpRequest request{
      .url = std::string(*url),
      .timeout = relay_timing.directory,
      .headers = {"Accept:application/json", "Content-Type:application/json", "charset:utf-8"},
      .post_body = *body,
      .stop_fd = stop != nullptr ? stop->fd() : -1};
  std::string reply;
  const int code =
      http_transfer(request, [&](std::string_view chunk) { return write_data(chunk, reply); });
  if (code != 0) {
    QLOG_ERROR("QCS_DEBUG curl_get_error. res=%d\n", code);
    return std::nullopt;
  }
  QLOG_DEBUG("QCS_DEBUG get_qcs_info response=%s\n", reply.c_str());
  // Cut at the first NUL, so that later searches see no more than the log line showed.
  return std::string(until_nul(reply));
}

int read_directory_reply(std::string_view reply, RelayBlock& relay, int& expire) {
  // An unknown code, or none, gives 0 just as a served reply does, but writes nothing. The caller
  // can't tell the two apart by the result.
  if (!json_has_code(reply, kCodeServed)) return json_has_code(reply, kCodeRefused) ? 1 : 0;

  expire = json_get_value_int(reply, "expire");
  read_text(reply, "ip", relay.qcsip);
  relay.sipport = json_get_value_int(reply, "quorinSipPort");
  relay.ctlport = json_get_value_int(reply, "ctlPort");
  relay.udtport = json_get_value_int(reply, "udtPort");
  read_text(reply, "localIp", relay.qcslocalip);
  relay.qcslocalport = json_get_value_int(reply, "localPort");

  // Of a hot-standby pair, everything from here on names the PBX that is active.
  const auto active = json_get_value_string(reply, "activeSn", sizeof relay.pbxidentify);
  // An empty or overlong "activeSn" keeps the PBX that the block already names.
  if (active && !active->empty()) set_text(relay.pbxidentify, *active);
  return 0;
}

bool has_directory() {
  return usable_url({}, session().copy()).has_value();
}

int get_qcs_login_data(std::string_view pbxidentify, int& expire, const StopSignal* stop) {
  const auto reply = ask_directory({}, pbxidentify, stop);
  // Every failure before a reply is there ends as -1: a missing setting, no random numbers, an
  // overlong body or a failed transfer.
  return reply ? store_reply(*reply, std::nullopt, expire) : -1;
}

bool refresh_login_data(std::string_view pbxidentify, const StopSignal& stop) {
  int expire = 0;
  if (const auto reply = ask_directory({}, pbxidentify, &stop)) {
    store_reply(*reply, pbxidentify, expire);
  }
  // Still 0 after a failed request, a refusal or a change of PBX, so only a stored reply can
  // report expiry.
  return expire == 1;
}

}  // namespace quorin
