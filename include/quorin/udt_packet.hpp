// A transport packet, as a congestion control sees it.
#ifndef QUORIN_UDT_PACKET_HPP
#define QUORIN_UDT_PACKET_HPP

#include <array>
#include <cstdint>

#include <quorin/export.h>

// Four header words and a payload that the packet does not own. The header, and the 32-bit words
// of a control payload, are in host byte order.
class QUORIN_API CPacket {
 public:
  static constexpr int m_iPktHdrSize = 16;
  static constexpr int m_iPktDomainSize = 64;

  // The types of control packets.
  enum Type : int {
    kHandshake = 0,
    kKeepAlive = 1,
    kAck = 2,
    kLossReport = 3,
    kCongestionWarning = 4,
    kShutdown = 5,
    kAckOfAck = 6,
    kDropRequest = 7,
    kPeerError = 8,
    kUserDefined = 0x7FFF,
  };

  // The parts of a data packet's second header word.
  static constexpr uint32_t kFirstOfMessage = 0x80000000;
  static constexpr uint32_t kLastOfMessage = 0x40000000;
  static constexpr uint32_t kInOrder = 0x20000000;
  static constexpr uint32_t kMessageNumber = 0x1FFFFFFF;

  // Makes this a control packet. *lparam is the number that the type carries in its header (for
  // kUserDefined the extended type); `rparam` and `size` are the payload, for types that have one.
  void pack(int type, const int32_t* lparam = nullptr, const void* rparam = nullptr, int size = 0);

  // 1 for a control packet, 0 for data.
  int getFlag() const { return static_cast<int>(m_Header[0] >> 31); }

  int getType() const { return static_cast<int>((m_Header[0] >> 16) & 0x7FFF); }
  int getExtendedType() const { return static_cast<int>(m_Header[0] & 0xFFFF); }
  int32_t getAckSeqNo() const { return static_cast<int32_t>(m_Header[1]); }

  int32_t getSeqNo() const { return static_cast<int32_t>(m_Header[0]); }
  int getMsgBoundary() const { return static_cast<int>(m_Header[1] >> 30); }
  bool getMsgOrderFlag() const { return (m_Header[1] & kInOrder) != 0; }
  int32_t getMsgSeq() const { return static_cast<int32_t>(m_Header[1] & kMessageNumber); }

  uint32_t getTimestamp() const { return m_Header[2]; }
  int32_t getDestination() const { return static_cast<int32_t>(m_Header[3]); }
  void setDestination(int32_t id) { m_Header[3] = static_cast<uint32_t>(id); }

  const char* getPayload() const { return m_pPayload; }
  int getLength() const { return m_iLength; }
  void setLength(int length) { m_iLength = length; }
  void setPayload(const void* payload, int length) {
    m_pPayload = static_cast<const char*>(payload);
    m_iLength = length;
  }

  std::array<uint32_t, 4> m_Header = {};

  // 1 sends the packet with the relay's mark bit.
  int m_iMark = 0;

 private:
  const char* m_pPayload = nullptr;
  int m_iLength = 0;
};

#endif
