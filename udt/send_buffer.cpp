#include "udt/send_buffer.h"

#include <algorithm>

#include <quorin/udt_packet.hpp>

#include "udt/sequence.h"
#include "udt/timer.h"

namespace quorin {

void CSndBuffer::addBuffer(std::string_view data, int mark, int ttl, bool inOrder) {
  const int count = static_cast<int>((data.size() + m_iPayloadSize - 1) / m_iPayloadSize);
  const uint32_t word = m_iMessageNumber | (inOrder ? CPacket::kInOrder : 0);

  // A message expires once its age in whole milliseconds is above `ttl`.
  const uint64_t expiry = ttl < 0 ? CTimer::kNever : CTimer::getTime() + (ttl + 1ULL) * 1000;

  const size_t before = m_Blocks.size();
  try {
    for (int i = 0; i < count; ++i) {
      const std::string_view piece = data.substr(size_t(i) * m_iPayloadSize, m_iPayloadSize);
      Block block = {takeStorage(), word, mark, expiry, i, count - 1 - i};
      block.data.assign(piece.begin(), piece.end());
      if (block.blocksBefore == 0) block.messageWord |= CPacket::kFirstOfMessage;
      if (block.blocksAfter == 0) block.messageWord |= CPacket::kLastOfMessage;
      m_Blocks.push_back(std::move(block));
    }
  } catch (...) {
    // The call fails, so none of its bytes may reach the peer.
    m_Blocks.resize(before);
    throw;
  }
  m_iMessageNumber = CMsgNo::incmsg(m_iMessageNumber);
}

const CSndBuffer::Block* CSndBuffer::readData() {
  return m_iSentBlocks < getCurrBufSize() ? &m_Blocks[m_iSentBlocks++] : nullptr;
}

const CSndBuffer::Block* CSndBuffer::readData(int offset) const {
  return offset >= 0 && offset < m_iSentBlocks ? &m_Blocks[offset] : nullptr;
}

void CSndBuffer::skipThrough(int offset) {
  m_iSentBlocks = std::max(m_iSentBlocks, offset + 1);
}

void CSndBuffer::ackData(int count) {
  // The only step that can fail comes before any change.
  const size_t spares = m_SpareStorage.size();
  m_SpareStorage.resize(spares + count);
  for (int i = 0; i < count; ++i) {
    m_SpareStorage[spares + i] = std::move(m_Blocks.front().data);
    m_Blocks.pop_front();
  }
  m_iSentBlocks -= count;
}

std::vector<char> CSndBuffer::takeStorage() {
  if (m_SpareStorage.empty()) return {};
  std::vector<char> storage = std::move(m_SpareStorage.back());
  m_SpareStorage.pop_back();
  return storage;
}

}  // namespace quorin
