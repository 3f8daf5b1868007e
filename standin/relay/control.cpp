/*
 * Answers control requests and serves the files they lead to. A request arrives in RSA blocks and
 * its reply leaves under the AES key that the device's tunnel has registered. For a download, a
 * numbered empty slot is made first, then a port for the PBX is opened and announced; the
 * delivered bytes fill the slot, and the client fetches them by that number over another
 * connection. Slots and call numbers are touched only under the ledger's lock.
 */
#include "standin/relay/control.h"

#include "runtime/text.h"
#include "standin/relay/ciphers.h"
#include "standin/relay/web.h"

namespace quorin::standin {
namespace {

using namespace std::chrono_literals;

// Counted in encrypted bytes: 16 blocks of 128.
constexpr size_t kLargestRequest = 2048;
constexpr size_t kLargestFile = 256 << 20;
constexpr size_t kMostFiles = 16;
constexpr size_t kMostCalls = 4096;  // their ports stay below 65536

constexpr auto kAuthenticationWait = 5s;
constexpr auto kDeliveryWait = 30s;

// Keeps the raw text beside the parsed members, so the ledger shows what was really asked.
ControlRequest understand(const std::string& text, const cJSON* json) {
  return {.text = text,
          .kind = text_member(json, "req"),
          .identity = text_member(json, "sn"),
          .device = text_member(json, "uuid"),
          .call_id = text_member(json, "callid"),
          .file = text_member(json, "file"),
          .size = static_cast<int>(number_member(json, "size"))};
}

}  // namespace

void Control::serve_request(Connection& connection) {
  const auto text = read_request(connection);
  if (!text) return;
  const Json json = parse_json(*text);
  const ControlRequest request = understand(*text, json.get());
  // Noted before the checks, so that refused and unanswered requests are on record too.
  ledger_.note(&RelayRecord::control, request);
  if (request.kind != "rtpinit2" && request.kind != "httpdownload") {
    ledger_.note_violation("the control port was asked: " + *text);
    return;
  }

  const RelayScript script = ledger_.script();
  if (!will_answer(script.control, connection)) return;
  // Without the device's key no reply can be sealed, so none is sent, not even an error.
  const auto key = key_of(request.device);
  if (!key) return;
  const Reply reply = [&](const std::string& answer) {
    // The answer is sealed once as a whole and then split, so a single piece can't be decrypted by
    // itself.
    connection.write_in_pieces(seal(answer, *key), script.control.piece_size);
  };

  // A scripted text goes before all checks; after it the clock is judged before the PBX, so a
  // request wrong in both gets "notstdtime".
  if (script.control.text) {
    reply(*script.control.text);
  } else if (!clock_agrees(number_member(json.get(), "timestamp"), script)) {
    reply(R"({"error":"notstdtime"})");
  } else if (!ledger_.pbx(request.identity)) {
    reply(R"({"error":"unknown PBX"})");
  } else if (request.kind == "rtpinit2") {
    reply(media_ports(request.call_id, script));
  } else {
    promise_download(reply);
  }
  // Hanging up is left to the client, which must not take a close for the end of the reply.
  connection.skip_to_end();
}

// A request has no length: it is whole once its text ends in a line end.
std::optional<std::string> Control::read_request(Connection& connection) {
  std::string bytes;
  std::string text;
  // Each round decrypts one more block and looks at the end of the text so far. A line end must
  // therefore not close an earlier block, or the rest would go unread.
  for (size_t done = 0; !text.ends_with("\r\n"); done += kRsaBlockSize) {
    if (!connection.read_at_least(bytes, done + kRsaBlockSize)) return std::nullopt;
    const auto piece = open_with_relay_key(bytes.substr(done, kRsaBlockSize));
    // Tested once the block is read: the 16th starts at 1920 and passes, the 17th starts at 2048
    // and is refused.
    if (!piece || done >= kLargestRequest) {
      ledger_.note_violation("an unreadable control request");
      return std::nullopt;
    }
    text += *piece;
  }
  return text;
}

// Right after a login, a request can overtake the tunnel's authentication.
std::optional<std::string> Control::key_of(const std::string& device) {
  ledger_.wait(kAuthenticationWait,
               [&](const Ledger::Data& data) { return data.tunnel_keys.contains(device); });
  // The wait may have ended without a key, so it is looked up again, and copied out under the
  // lock.
  return ledger_.with([&](const Ledger::Data& data) {
    const auto found = data.tunnel_keys.find(device);
    return found != data.tunnel_keys.end() ? std::optional(found->second) : std::nullopt;
  });
}

std::string Control::media_ports(const std::string& call_id, const RelayScript& script) {
  const int number = ledger_.with([&](const Ledger::Data&) {
    // Numbers come from the map's size, so dropping single entries would hand out a number twice.
    // Emptying the map starts again at 0.
    if (calls_.size() == kMostCalls) calls_.clear();
    return calls_.try_emplace(call_id, calls_.size()).first->second;
  });
  // A Call-ID keeps its number while the map lasts, so asking again gives the same ports. Number 3
  // lies 12 above each first port.
  return format(R"({"quorinport":%d,"pbxport":%d,"rtphost":"%s"})", kFirstAppMediaPort + 4 * number,
                kFirstPbxMediaPort + 4 * number, script.media_host.c_str());
}

// Keeps a port open for the PBX until the file has come.
void Control::promise_download(const Reply& reply) {
  const int number = ledger_.with([&](const Ledger::Data&) {
    // Numbers only rise, so the first entry is the oldest. Whoever still waits for it finds it
    // gone and gives up.
    if (files_.size() == kMostFiles) files_.erase(files_.begin());
    // The empty slot must exist before the port opens, since a delivery without one is dropped.
    files_[++last_file_];
    return last_file_;
  });
  const RelayOptions options = ledger_.options();
  const Listener delivery(options.address, 0,
                          [this, number](Connection& pbx) { receive_file(number, pbx); });
  const bool ipv6 = contains(options.address, ":");
  const std::string host = ipv6 ? "[" + options.address + "]" : options.address;
  reply(format(R"({"tcpport":%d,"url":"http://%s:%d/download/%d"})", delivery.port(), host.c_str(),
               options.ports.web, number));
  // Holds `delivery` in scope, for 30 seconds at most. The file itself stays in files_ for
  // serve_download.
  await_file(number);
}

void Control::receive_file(int number, Connection& pbx) {
  std::string content;
  // Success here means the limit was reached, and the file is dropped. A complete file is one
  // whose stream ended earlier.
  if (pbx.read_at_least(content, kLargestFile)) return;
  ledger_.with([&](const Ledger::Data& data) {
    // When the relay stops, the end of the stream is our own doing and the file may be cut.
    if (files_.contains(number) && !data.stopping) files_[number] = std::move(content);
  });
}

std::optional<std::string> Control::await_file(int number) {
  ledger_.wait(kDeliveryWait, [&](const Ledger::Data&) {
    // An unknown or evicted number ends the wait at once. Testing for it first also keeps
    // files_[number] from adding a slot.
    return !files_.contains(number) || files_[number].has_value();
  });
  return ledger_.with(
      [&](const Ledger::Data&) { return files_.contains(number) ? files_[number] : std::nullopt; });
}

void Control::serve_download(Connection& connection) {
  const auto request = read_web_query(connection);
  if (!request) return;
  // Files are numbered from 1, so the fallback "0" leads straight to a 404. An empty file that was
  // delivered still gets a 200.
  const auto file = await_file(to_int(after(request->head, "GET /download/").value_or("0")));
  connection.write(file ? web_response("200 OK", *file) : web_response("404 Not Found", ""));
}

}  // namespace quorin::standin
