#include "udt/receive_buffer.h"

#include <algorithm>
#include <string_view>

namespace quorin {
namespace {

bool opensMessage(const CPacket& packet) {
  return (packet.m_Header[1] & CPacket::kFirstOfMessage) != 0;
}

bool endsMessage(const CPacket& packet) {
  return (packet.m_Header[1] & CPacket::kLastOfMessage) != 0;
}

// Copies as much of the payload from `start` on as fits.
int copyPayload(const CPacket& packet, int start, std::span<char> out) {
  const std::string_view payload(packet.getPayload(), packet.getLength());
  return static_cast<int>(payload.copy(out.data(), out.size(), start));
}

}  // namespace

bool CRcvBuffer::addData(UnitPtr& unit, int offset) {
  const int place = m_iAcknowledged + offset;
  if (slot(place)) return false;
  unit->state = CUnit::State::kUnread;
  slot(place) = std::move(unit);
  m_iExtent = std::max(m_iExtent, place + 1);
  return true;
}

void CRcvBuffer::ackData(int count) {
  m_iAcknowledged += count;
  m_iExtent = std::max(m_iExtent, m_iAcknowledged);
}

bool CRcvBuffer::completesUnorderedMessage(int offset) {
  const int place = m_iAcknowledged + offset;
  if (unreadPacket(place) == nullptr) return false;

  // Toward the end first: while a message arrives in order, its next packet is not there yet.
  int last = place;
  while (!endsMessage(*unreadPacket(last))) {
    if (++last == m_iExtent || unreadPacket(last) == nullptr) return false;
  }
  if (unreadPacket(last)->getMsgOrderFlag()) return false;

  for (int first = place; !opensMessage(*unreadPacket(first));) {
    const CPacket* earlier = --first >= 0 ? unreadPacket(first) : nullptr;
    if (earlier == nullptr || endsMessage(*earlier)) return false;
  }
  return true;
}

int CRcvBuffer::readBuffer(std::span<char> out) {
  int total = 0;
  while (m_iAcknowledged > 0 && total < std::ssize(out)) {
    const CPacket& packet = slot(0)->packet;
    const int copied = copyPayload(packet, m_iBytesRead, out.subspan(total));
    total += copied;
    m_iBytesRead += copied;
    if (m_iBytesRead == packet.getLength()) discard(1);
  }
  return total;
}

int CRcvBuffer::readMsg(std::span<char> out) {
  const std::optional<Message> message = scanMsg();
  if (!message) return 0;

  int total = 0;
  for (int place = message->first; place <= message->last; ++place) {
    total += copyPayload(slot(place)->packet, 0, out.subspan(total));
    slot(place)->state = CUnit::State::kReadEarly;
  }

  // A message read ahead of its turn keeps its slots, so that a duplicate is still seen as one.
  if (message->last < m_iAcknowledged) discard(message->last + 1);
  return total;
}

void CRcvBuffer::dropMsg(int32_t messageNumber) {
  for (int place = 0; place < m_iExtent; ++place) {
    const UnitPtr& unit = slot(place);
    if (unit && unit->packet.getMsgSeq() == messageNumber) unit->state = CUnit::State::kDropped;
  }
}

const CPacket* CRcvBuffer::unreadPacket(int place) {
  const UnitPtr& unit = slot(place);
  return unit && unit->state == CUnit::State::kUnread ? &unit->packet : nullptr;
}

void CRcvBuffer::discard(int count) {
  if (count == 0) return;
  for (int place = 0; place < count; ++place) m_Units.release(std::move(slot(place)));
  m_iStart = (m_iStart + count) % m_Slots.size();
  m_iAcknowledged -= count;
  m_iExtent -= count;
  m_iBytesRead = 0;
}

// How many acknowledged slots at the front can never be part of a whole message. A hole among
// them is final: its message was given up.
int CRcvBuffer::unusableLead() {
  int head = -1;
  for (int place = 0; place < m_iAcknowledged; ++place) {
    const CPacket* packet = unreadPacket(place);
    if (packet == nullptr) {
      head = -1;
      continue;
    }
    if (opensMessage(*packet)) head = place;
    if (head >= 0 && endsMessage(*packet)) break;
  }
  return head >= 0 ? head : m_iAcknowledged;
}

std::optional<CRcvBuffer::Message> CRcvBuffer::scanMsg() {
  discard(unusableLead());

  int head = -1;
  for (int place = 0; place < m_iExtent; ++place) {
    const CPacket* packet = unreadPacket(place);
    if (packet == nullptr) {
      head = -1;
      continue;
    }
    if (opensMessage(*packet)) head = place;
    if (head < 0 || !endsMessage(*packet)) continue;
    if (place < m_iAcknowledged || !packet->getMsgOrderFlag()) return Message{head, place};
    head = -1;
  }

  // The end of a message that fills the buffer could never arrive, so it is delivered in part.
  if (head == 0 && getAvailBufSize() == 0) return Message{0, m_iAcknowledged - 1};
  return std::nullopt;
}

}  // namespace quorin
