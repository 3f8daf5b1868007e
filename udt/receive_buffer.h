#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "udt/units.h"

namespace quorin {

// Received packets, each at the place of its sequence number, until the application reads them as
// a stream or as messages. The connection's lock guards it.
//
//   | acknowledged, unread | arrived or missing | free |
//   0                      m_iAcknowledged      m_iExtent
class CRcvBuffer {
 public:
  CRcvBuffer(CUnitQueue& units, int size) : m_Units(units), m_Slots(size) {}
  CRcvBuffer(const CRcvBuffer&) = delete;
  CRcvBuffer& operator=(const CRcvBuffer&) = delete;
  ~CRcvBuffer() { discard(m_iExtent); }

  // Takes the unit, unless it is a duplicate. `offset` counts from the first packet that is not
  // acknowledged, and is below getAvailBufSize().
  bool addData(UnitPtr& unit, int offset);

  void ackData(int count);

  // Whether the packet just stored at `offset` has made whole a message that may be read ahead of
  // the packets before it.
  bool completesUnorderedMessage(int offset);

  // Both in packets.
  int getAvailBufSize() const { return static_cast<int>(m_Slots.size()) - 1 - m_iAcknowledged; }
  int getRcvDataSize() const { return m_iAcknowledged; }

  // Both return the bytes delivered. What doesn't fit of a message is lost.
  int readBuffer(std::span<char> out);
  int readMsg(std::span<char> out);

  void dropMsg(int32_t messageNumber);

  // 1 when a message can be read, else 0.
  int getRcvMsgNum() { return scanMsg() ? 1 : 0; }

 private:
  struct Message {
    int first;
    int last;
  };

  UnitPtr& slot(int place) { return m_Slots[(m_iStart + place) % m_Slots.size()]; }
  const CPacket* unreadPacket(int place);
  void discard(int count);
  int unusableLead();
  std::optional<Message> scanMsg();

  CUnitQueue& m_Units;
  std::vector<UnitPtr> m_Slots;
  size_t m_iStart = 0;
  int m_iAcknowledged = 0;
  int m_iExtent = 0;
  int m_iBytesRead = 0;  // Of the first unit.
};

}  // namespace quorin
