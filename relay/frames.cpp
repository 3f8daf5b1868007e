/*
 * Builds the frames sent to the relay and takes apart what comes back. Outgoing text is encrypted
 * first and framed second, so the length in a header counts ciphertext. Connect and control
 * requests are encrypted with the relay's public key, SIP and disconnect requests with an AES key
 * that the caller passes. Received bytes collect in Reassembly until a frame is whole, and its
 * payload is then handed to the caller's function.
 */
#include "relay/frames.h"

#include <algorithm>

#include "relay/ciphers.h"
#include "relay/setting.h"
#include "runtime/text.h"

namespace quorin {
namespace {

void append_word(std::string& out, uint32_t word) {
  // The cast keeps the low eight bits of each shift, so 0x1FF0 goes out as 00 00 1F F0.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(word >> shift);
}

uint32_t word_at(std::string_view bytes, size_t offset) {
  uint32_t word = 0;
  // Where char is signed, the byte F0 would widen to FFFFFFF0 without the cast and overwrite the
  // bytes already read.
  for (const char byte : bytes.substr(offset, 4)) word = word << 8 | static_cast<uint8_t>(byte);
  return word;
}

std::string make_frame(TunnelDataType type, std::string_view payload) {
  std::string frame;
  frame.reserve(kFrameHeaderSize + payload.size());
  append_word(frame, type);
  append_word(frame, static_cast<uint32_t>(payload.size()));
  // Adds the eight zero bytes behind the two words, so it has to come before the payload.
  frame.resize(kFrameHeaderSize);
  frame += payload;
  return frame;
}

}  // namespace

std::optional<FrameHeader> read_frame_header(std::string_view bytes) {
  if (bytes.size() < kFrameHeaderSize) return std::nullopt;
  return FrameHeader{word_at(bytes, 0), word_at(bytes, 4)};
}

std::optional<std::string> pack_tunnel_data(TunnelDataType type, std::string_view payload) {
  if (payload.size() > kMaxSentPayload) return std::nullopt;
  return make_frame(type, payload);
}

std::optional<std::string> pack_tunnel_sip_data(std::string_view pbxidentify,
                                                std::string_view message, std::string_view key) {
  const auto cipher = aes_pkcs5_encrypt(message, key);
  if (!cipher) return std::nullopt;
  const std::string payload = std::string(pbxidentify) + "\r\n" + *cipher;
  // The header counts here, which leaves 4080 bytes of payload. An identity of 12 characters and
  // its CR LF leave 4066 for the ciphertext.
  if (kFrameHeaderSize + payload.size() > kMaxSipFrame) return std::nullopt;
  return make_frame(TUNNEL_SIP_DATA, payload);
}

std::string pack_tunnel_heartbeat_data() {
  return make_frame(TUNNEL_HEARTBEAT, {});
}

std::optional<std::string> pack_tunnel_connect_req_data(std::string_view sn, std::string_view uuid,
                                                        std::string_view key, int64_t now,
                                                        std::string_view relay_key) {
  if (key.empty()) return std::nullopt;
  std::string text;
  // Each field gets a colon behind it, so "A1", "u7", "k" and the time 100 give "A1:u7:k:100".
  for (const std::string_view field : {sn, uuid, key}) text.append(field) += ':';
  const auto cipher = pack_tunnel_ctl_data(text + std::to_string(now), relay_key);
  return cipher ? pack_tunnel_data(TUNNEL_CONNECT_REQ, *cipher) : std::nullopt;
}

std::optional<std::string> pack_tunnel_disconnect_req_data(std::string_view key, int64_t now) {
  const auto cipher = aes_pkcs5_encrypt("disconnect:" + std::to_string(now), key);
  return cipher ? pack_tunnel_data(TUNNEL_DISCONNECT_REQ, *cipher) : std::nullopt;
}

std::optional<std::string> pack_tunnel_ctl_data(std::string_view text, std::string_view relay_key) {
  if (!has_setting(relay_key, "QUORIN_RELAY_PUBLIC_KEY_FILE")) return std::nullopt;
  return rsa_oaep_encrypt(text, relay_key);
}

std::optional<std::string_view> sip_ciphertext(std::string_view payload) {
  // The first CR LF is the border; later ones belong to the ciphertext, which may hold any bytes.
  return after(payload, "\r\n");
}

bool Reassembly::feed(std::string_view bytes, const std::function<void(const TunnelData&)>& take) {
  buffer_ += bytes;
  while (const auto header = read_frame_header(buffer_)) {
    // Checked before waiting for the payload, so the buffer never grows towards an impossible
    // length.
    if (header->framelen > kMaxReceivedPayload) {
      buffer_.resize(kFrameHeaderSize);  // enough to refuse whatever else is fed
      return false;
    }
    const size_t size = kFrameHeaderSize + header->framelen;
    if (buffer_.size() < size) break;
    // The payload is a view into the buffer, so the frame is erased only afterwards, and the
    // function called here must not feed this same object.
    take({header->frametype, std::string_view(buffer_).substr(kFrameHeaderSize, header->framelen)});
    buffer_.erase(0, size);
  }
  return true;
}

AuthReply read_auth_reply(std::string_view text) {
  // "succ:", the key, one separator, the address.
  constexpr size_t kKeyOffset = 5;
  constexpr size_t kKeyLength = 16;
  constexpr size_t kAddressOffset = 22;
  constexpr size_t kMaxAddress = 63;

  if (contains(text, "succ:")) {
    // An accepted reply needs at least 21 characters. With exactly 21 the address is empty, and
    // the min() below keeps substr() from throwing.
    if (text.size() < kKeyOffset + kKeyLength) return {};
    return {AuthReply::kAccepted, std::string(text.substr(kKeyOffset, kKeyLength)),
            std::string(text.substr(std::min(kAddressOffset, text.size()), kMaxAddress))};
  }
  if (contains(text, "expire")) return {.result = AuthReply::kExpired};
  if (contains(text, "notstdtime")) return {.result = AuthReply::kClockRefused};
  return {};
}

}  // namespace quorin
