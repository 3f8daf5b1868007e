#include "relay/control.h"

#include <algorithm>
#include <cinttypes>

#include "relay/ciphers.h"
#include "relay/endpoints.h"
#include "relay/frames.h"
#include "relay/json_text.h"
#include "relay/sockets.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/events.h"
#include "session/session.h"

namespace quorin {
namespace {

constexpr int kDefaultControlPort = 11003;
constexpr size_t kTextSize = 1024;  // of a request and of a reply, with a terminator
constexpr size_t kHostSize = 64;
constexpr size_t kMaxUrl = 255;

Requester requester(const AppSession& s) {
  return {text_of(s.devicemark), text_of(s.relay.pbxidentify), now_seconds()};
}

std::string request_text(const char* name, const Requester& from, const std::string& members) {
  return format("{\"req\":\"%s\",\"uuid\":\"%s\",\"sn\":\"%s\",%s,\"timestamp\":%" PRId64 "}\r\n",
                name, json_escape(from.devicemark).c_str(), json_escape(from.pbxidentify).c_str(),
                members.c_str(), from.now);
}

// Nothing when the request did not get as far as a connection; empty when no reply could be read.
std::optional<std::string> transact(const RelayBlock& relay, std::string_view request,
                                    const StopSignal* stop) {
  if (request.size() >= kTextSize) {
    QLOG_ERROR("QCS_DEBUG control request too long, len=%zu\n", request.size());
    return std::nullopt;
  }
  const auto cipher = pack_tunnel_ctl_data(request);
  if (!cipher) return std::nullopt;

  const WaitLimit limit = within(relay_timing.exchange, stop);
  const Endpoint peer = relay_endpoint(relay, relay.ctlport, kDefaultControlPort);
  const Descriptor socket = bindtcpsocket(peer, limit);
  if (!socket) return std::nullopt;
  // A request that was lost shows as a missing reply.
  kp_write(socket.get(), *cipher, limit);
  return read_tunnel_ctl_data(socket.get(), tunnelaeskey(), kTextSize, limit).value_or("");
}

bool report_refused_clock(std::string_view reply) {
  const bool refused = contains(reply, "notstdtime");
  if (refused) raise_event(EVENT_QCS_NOTSTDTIME);
  return refused;
}

}  // namespace

std::string rtp_request_text(const Requester& from, std::string_view callid) {
  return request_text("rtpinit2", from, format(R"("callid":"%s")", json_escape(callid).c_str()));
}

std::string download_request_text(const Requester& from, std::string_view file, int size) {
  return request_text("httpdownload", from,
                      format(R"("file":"%s","size":%d)", json_escape(file).c_str(), size));
}

RtpReply read_rtp_reply(std::string_view reply) {
  return {json_get_value_int(reply, "quorinport"), json_get_value_int(reply, "pbxport"),
          std::string(json_get_value_string(reply, "rtphost", kHostSize).value_or(""))};
}

std::optional<RelayDownload> read_download_reply(std::string_view reply) {
  // Any key that ends in "url" will do, and the value's first character is taken for its quote.
  const std::string_view value = after(reply, "url\":").value_or("");
  const size_t end = value.find('"', 1);
  const int tcpport = json_get_value_int(reply, "tcpport");
  if (end == std::string_view::npos || end == 1 || tcpport < 1) return std::nullopt;
  return RelayDownload{std::string(value.substr(1, std::min(end - 1, kMaxUrl))), tcpport};
}

std::optional<RtpReply> get_rtp_port(std::string_view callid, const StopSignal* stop) {
  const AppSession s = session().copy();
  const auto reply = transact(s.relay, rtp_request_text(requester(s), callid), stop);
  if (!reply) return std::nullopt;
  QLOG_DEBUG("QCS_DEBUG get rtp port response : %s\n", reply->c_str());
  if (report_refused_clock(*reply)) return std::nullopt;
  return read_rtp_reply(*reply);
}

std::optional<RelayDownload> get_tcpdwonload_info(std::string_view file, int size,
                                                  const StopSignal* stop) {
  const AppSession s = session().copy();
  const auto reply = transact(s.relay, download_request_text(requester(s), file, size), stop);
  if (!reply) return std::nullopt;
  QLOG_DEBUG("QCS_DEBUG tcpdwonload_info : %s\n", reply->c_str());
  if (report_refused_clock(*reply)) return std::nullopt;
  return read_download_reply(*reply);
}

}  // namespace quorin
