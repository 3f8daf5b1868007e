// What packets hold: their sizes, the handshake record, and the payloads of control packets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <quorin/udt_packet.hpp>

#include "udt/address.h"
#include "udt/sequence.h"

namespace quorin {

constexpr int kMaxDatagramSize = 2048;
constexpr int kIpAndUdpHeaderSize = 28;

// What a segment holds besides payload. Room for the domain block is kept on every link.
constexpr int kSegmentOverhead =
    kIpAndUdpHeaderSize + CPacket::m_iPktHdrSize + CPacket::m_iPktDomainSize;

struct CHandShake {
  static constexpr int m_iContentSize = 48;
  using Words = std::array<int32_t, m_iContentSize / 4>;

  enum Kind : int32_t {
    kRequest = 1,
    kRendezvousRequest = 0,
    kResponse = -1,
    kRendezvousResponse = -2,
    kRejected = 1002,
  };
  enum SocketType : int32_t { kStream = 1, kDatagram = 2 };

  Words serialize() const;

  // Nothing unless the packet is a handshake that holds a whole record.
  static std::optional<CHandShake> deserialize(const CPacket& packet);

  // Whether a connection can run with the figures that the sender offers.
  bool isUsable() const;

  int32_t version = 0;
  int32_t socketType = 0;
  int32_t initialSeq = 0;
  int32_t segmentSize = 0;
  int32_t flowWindow = 0;
  int32_t kind = 0;
  int32_t socketID = 0;
  int32_t cookie = 0;
  CIPAddress::Words peerIP = {};  // The receiver, as the sender sees it.
};

// In a smaller segment no handshake fits, and no channel could receive a larger one.
constexpr int kMinSegmentSize = kSegmentOverhead + CHandShake::m_iContentSize;
constexpr int kMaxSegmentSize = kMaxDatagramSize + kIpAndUdpHeaderSize;

// The payload sizes of the three kinds of acknowledgement.
constexpr int kLightAckSize = 4;
constexpr int kFullAckSize = 16;
constexpr int kExtendedAckSize = 24;

// A control packet over `words`, which must outlive it. `info` is the number in its header.
CPacket controlPacket(int type, int32_t info, std::span<const int32_t> words);

// One word of a control payload, which must be long enough to hold it.
int32_t payloadWord(const CPacket& packet, int index);

// Whether a control packet holds all that its type is read for, with valid sequence numbers.
bool isWellFormed(const CPacket& packet);

// A loss report's entries, or nothing when a range lacks its end.
std::optional<std::vector<SeqRange>> parseLossReport(const CPacket& packet);

// The top bit that opens a range in a loss report.
constexpr int32_t kRangeStart = INT32_MIN;

}  // namespace quorin
