// The bytes of the tunnel. A frame is its type and its payload's length, each 32 bits big-endian,
// eight zero bytes, and the payload.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/settings.h"

namespace quorin {

enum TunnelDataType : uint32_t {
  TUNNEL_SIP_DATA = 0,
  TUNNEL_CONNECT_REQ = 1,
  TUNNEL_HEARTBEAT = 3,
  TUNNEL_DISCONNECT_REQ = 4,
};

inline constexpr size_t kFrameHeaderSize = 16;
inline constexpr size_t kMaxSentPayload = 4096;
inline constexpr size_t kMaxReceivedPayload = 8176;
inline constexpr size_t kMaxSipFrame = 4096;  // with its header

struct FrameHeader {
  uint32_t frametype;
  uint32_t framelen;
};

// Nothing until the whole header is there.
std::optional<FrameHeader> read_frame_header(std::string_view bytes);

// Each gives a whole frame, or nothing when the payload is too long or can't be encrypted.
std::optional<std::string> pack_tunnel_data(TunnelDataType type, std::string_view payload);
std::optional<std::string> pack_tunnel_sip_data(std::string_view pbxidentify,
                                                std::string_view message, std::string_view key);
std::string pack_tunnel_heartbeat_data();
std::optional<std::string> pack_tunnel_connect_req_data(
    std::string_view sn, std::string_view uuid, std::string_view key, int64_t now,
    std::string_view relay_key = settings::kRelayPublicKey);
std::optional<std::string> pack_tunnel_disconnect_req_data(std::string_view key, int64_t now);

// A request to the control port, which has no header.
std::optional<std::string> pack_tunnel_ctl_data(
    std::string_view text, std::string_view relay_key = settings::kRelayPublicKey);

// A frame that was received.
struct TunnelData {
  uint32_t frametype;
  std::string_view payload;
};

// What follows the PBX's identity in a SIP frame.
std::optional<std::string_view> sip_ciphertext(std::string_view payload);

// Cuts the stream of one connection into frames. Between calls it holds less than one frame.
class Reassembly {
 public:
  // Hands over each frame that `bytes` completes; its payload lives for that call. False at a
  // length that no frame can have: the stream is out of step, and nothing brings it back.
  [[nodiscard]] bool feed(std::string_view bytes,
                          const std::function<void(const TunnelData&)>& take);

  size_t buffered() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

// The relay's answer to a connect request.
struct AuthReply {
  enum Result { kAccepted = 0, kFailed = 1, kExpired = 2, kClockRefused = 3 };

  Result result = kFailed;
  std::string sipaeskey;
  std::string sourceip;  // our address as the relay sees it
};

AuthReply read_auth_reply(std::string_view text);

}  // namespace quorin
