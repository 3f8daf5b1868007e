// The relay's control port: one connection for each request and its reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relay/relay.h"
#include "relay/waiting.h"

namespace quorin {

// Who asks, about which PBX, and when.
struct Requester {
  std::string_view devicemark;
  std::string_view pbxidentify;
  int64_t now;
};

std::string rtp_request_text(const Requester& from, std::string_view callid);
std::string download_request_text(const Requester& from, std::string_view file, int size);

// The relay's media ports for one call. What the reply lacks is 0 or empty.
struct RtpReply {
  int quorinport = 0;  // faces the app
  int pbxport = 0;     // faces the PBX
  std::string rtphost;
};

RtpReply read_rtp_reply(std::string_view reply);

// Nothing without an address or a port.
std::optional<RelayDownload> read_download_reply(std::string_view reply);

// Blocks, and may raise an event. Nothing when the relay can't be reached or refuses our clock.
std::optional<RtpReply> get_rtp_port(std::string_view callid, const StopSignal* stop);

}  // namespace quorin
