#include "udt/packet.h"

#include <bit>
#include <cstring>

void CPacket::pack(int type, const int32_t* lparam, const void* rparam, int size) {
  // A datagram without payload is no packet, so those that have nothing to say carry this.
  static constexpr int32_t kSpareWord = 0;

  const uint32_t info = lparam != nullptr ? static_cast<uint32_t>(*lparam) : 0;
  m_Header[0] = 0x80000000 | (static_cast<uint32_t>(type) << 16);
  if (type == kUserDefined) m_Header[0] |= info;
  if (type == kAck || type == kAckOfAck || type == kDropRequest || type == kPeerError) {
    m_Header[1] = info;
  }

  switch (type) {
    case kHandshake:
    case kAck:
    case kLossReport:
    case kDropRequest:
      setPayload(rparam, size);
      break;
    case kUserDefined:
      rparam != nullptr ? setPayload(rparam, size) : setPayload(&kSpareWord, sizeof kSpareWord);
      break;
    case kKeepAlive:
    case kCongestionWarning:
    case kShutdown:
    case kAckOfAck:
    case kPeerError:
      setPayload(&kSpareWord, sizeof kSpareWord);
      break;
    default:
      break;
  }
}

namespace quorin {

// The record is declared in the order of its words, which makes both conversions a plain copy.
CHandShake::Words CHandShake::serialize() const {
  return std::bit_cast<Words>(*this);
}

std::optional<CHandShake> CHandShake::deserialize(const CPacket& packet) {
  if (packet.getFlag() == 0 || packet.getType() != CPacket::kHandshake) return std::nullopt;
  if (packet.getLength() < m_iContentSize) return std::nullopt;
  Words words;
  std::memcpy(words.data(), packet.getPayload(), m_iContentSize);
  return std::bit_cast<CHandShake>(words);
}

bool CHandShake::isUsable() const {
  return initialSeq >= 0 && segmentSize >= kMinSegmentSize && flowWindow >= 1;
}

CPacket controlPacket(int type, int32_t info, std::span<const int32_t> words) {
  CPacket packet;
  packet.pack(type, &info, words.data(), static_cast<int>(words.size_bytes()));
  return packet;
}

int32_t payloadWord(const CPacket& packet, int index) {
  int32_t word = 0;
  std::memcpy(&word, packet.getPayload() + index * sizeof word, sizeof word);
  return word;
}

bool isWellFormed(const CPacket& packet) {
  const int length = packet.getLength();
  switch (packet.getType()) {
    case CPacket::kHandshake:
      return length >= CHandShake::m_iContentSize;
    case CPacket::kAck:
      return (length == kLightAckSize || length >= kFullAckSize) && payloadWord(packet, 0) >= 0;
    case CPacket::kLossReport:
      return parseLossReport(packet).has_value();
    case CPacket::kDropRequest:
      return length >= 8 && payloadWord(packet, 0) >= 0 && payloadWord(packet, 1) >= 0 &&
             CSeqNo::seqoff(payloadWord(packet, 0), payloadWord(packet, 1)) >= 0;
    default:
      return true;
  }
}

std::optional<std::vector<SeqRange>> parseLossReport(const CPacket& packet) {
  const int count = packet.getLength() / 4;
  if (count == 0) return std::nullopt;

  std::vector<SeqRange> ranges;
  for (int i = 0; i < count; ++i) {
    const int32_t word = payloadWord(packet, i);
    if (word >= 0) {
      ranges.push_back({word, word});
      continue;
    }
    if (++i == count || payloadWord(packet, i) < 0) return std::nullopt;
    ranges.push_back({word & ~kRangeStart, payloadWord(packet, i)});
  }
  return ranges;
}

}  // namespace quorin
