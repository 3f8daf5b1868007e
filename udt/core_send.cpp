// From the application's bytes to data packets.
#include <cerrno>
#include <istream>
#include <utility>
#include <vector>

#include "udt/core.h"
#include "udt/multiplexer.h"

namespace quorin {

int CUDT::send(std::string_view data, int mark) {
  if (m_Type == CHandShake::kDatagram) throw udtError(CUDTException::EDGRAMILL);
  // The call lock is taken before m_Lock and kept while waitForRoom waits, so no other sending
  // call can take the room this one is waiting for.
  const std::lock_guard call(m_SendCallLock);
  Lock lock(m_Lock);
  checkCanSend();
  if (data.empty()) return 0;

  waitForRoom(lock, 1, true);
  // Room for one byte is enough to go on. With 4000 bytes free, a call with 10000 queues 4000 and
  // returns that number, and the rest is left to the caller.
  data = data.substr(0, freeBytes());
  queueMessage(data, mark, -1, false);
  return static_cast<int>(data.size());
}

int CUDT::sendmsg(std::string_view data, int ttl, bool inOrder) {
  if (m_Type == CHandShake::kStream) throw udtError(CUDTException::ESTREAMILL);
  const std::lock_guard call(m_SendCallLock);
  Lock lock(m_Lock);
  checkCanSend();
  // A message is queued whole or not at all, so one larger than the entire buffer would wait for
  // room that can't come.
  if (std::ssize(data) > int64_t{m_Options.sendPackets} * m_Options.payloadSize()) {
    throw udtError(CUDTException::ELARGEMSG);
  }
  if (data.empty()) return 0;

  waitForRoom(lock, std::ssize(data), false);
  queueMessage(data, 0, ttl, inOrder);
  return static_cast<int>(data.size());
}

int64_t CUDT::sendfile(std::istream& file, int64_t& offset, int64_t size, int block) {
  if (m_Type == CHandShake::kDatagram) throw udtError(CUDTException::EDGRAMILL);
  const std::lock_guard call(m_SendCallLock);
  Lock lock(m_Lock);
  checkCanSend();
  if (size <= 0) return 0;
  if (block <= 0) throw udtError(CUDTException::EINVPARAM);
  const int64_t bufferBytes = int64_t{m_Options.sendPackets} * m_Options.payloadSize();

  // The file is never touched under the lock: a slow disk must not stall the workers.
  lock.unlock();
  if (!file) throw udtError(CUDTException::EWRPERM);
  if (!file.seekg(offset)) throw udtError(CUDTException::EINVRDOFF);
  std::vector<char> piece(std::min({size, int64_t{block}, bufferBytes}));

  int64_t sent = 0;
  while (sent < size && !file.eof()) {
    file.read(piece.data(), std::min<int64_t>(size - sent, std::ssize(piece)));
    // A short read at the end of the file sets both fail and eof, and gcount tells how much came.
    // Only fail without eof is an error.
    if (file.bad() || (file.fail() && !file.eof())) throw udtError(CUDTException::EWRPERM);
    const std::string_view data(piece.data(), file.gcount());
    if (data.empty()) break;

    lock.lock();
    // One free block admits the whole piece, however many blocks it fills. The lock was open
    // during the read, so the connection is checked again before anything is queued.
    waitUntil(lock, m_RoomSignal, -1, [this] { return freeBlocks() > 0 || m_bPeerFailed; });
    checkCanSend();
    takePeerError();
    queueMessage(data, 0, -1, true);
    lock.unlock();

    // Moved only after the piece is queued, so after an exception offset tells the caller where to
    // resume.
    offset += std::ssize(data);
    sent += std::ssize(data);
  }
  return sent;
}

void CUDT::checkCanSend() const {
  if (hasEnded()) throw udtError(CUDTException::ECONNLOST);
  if (!m_bConnected) throw udtError(CUDTException::ENOCONN);
}

void CUDT::takePeerError() {
  if (std::exchange(m_bPeerFailed, false)) throw udtError(CUDTException::EPEERERR, errno);
}

void CUDT::waitForRoom(Lock& lock, int64_t bytes, bool heedPeerError) {
  if (freeBytes() >= bytes) return;
  if (!m_Options.sendBlocking) throw udtError(CUDTException::EASYNCSND);

  waitUntil(lock, m_RoomSignal, m_Options.sendTimeout,
            [&] { return freeBytes() >= bytes || (heedPeerError && m_bPeerFailed); });
  // A lost connection is reported before a peer error, and both before a time-out.
  checkCanSend();
  if (heedPeerError) takePeerError();
  if (freeBytes() < bytes) throw udtError(CUDTException::ETIMEOUT);
}

void CUDT::queueMessage(std::string_view data, int mark, int ttl, bool inOrder) {
  // The peer had nothing to answer until now, so its silence so far must not cause a time-out.
  if (unsettledBlocks() == 0) m_ullQuietSince = m_ullSendingSince = CTimer::getTime();

  m_SendBuffer->addBuffer(data, mark, ttl, inOrder);
  scheduleSending(false);
  if (freeBlocks() <= 0) updateEvents(UDTEPOLL_WRITE, false);
}

void CUDT::scheduleSending(bool atOnce) {
  m_pMultiplexer->sendQueue.schedule().update(shared_from_this(), atOnce);
}

void CUDT::sendCustom(CPacket& packet) {
  const Lock lock(m_Lock);
  if (!m_bOpened || !m_pControl) return;
  packet.setDestination(m_iPeerID);
  m_pMultiplexer->sendQueue.sendto(m_Peer, packet);
}

bool CUDT::packData(OutgoingPacket& out) {
  const Lock lock(m_Lock);
  if (!isRunning()) return false;
  const uint64_t now = CTimer::getTime();
  // A planned time of zero means that nothing was waiting to go, so there is no lateness to count.
  if (m_ullPlannedSendTime != 0 && now > m_ullPlannedSendTime) {
    m_ullTimeOwed += now - m_ullPlannedSendTime;
  }

  int32_t sequence = 0;
  const CSndBuffer::Block* block = nextRetransmission(sequence, now);
  const bool isNew = block == nullptr;
  if (isNew) {
    block = nextNewBlock(now);
    // Read after the call, because nextNewBlock moves m_iSentSeq on to the block it returns.
    sequence = m_iSentSeq;
  }
  if (block == nullptr) {
    // Idle time is no debt: without this, the first packet after a pause would count the whole
    // pause as lateness and set off a burst.
    m_ullPlannedSendTime = m_ullTimeOwed = 0;
    return false;
  }

  // Copied under the lock, since an acknowledgement may release the block as soon as the lock
  // opens.
  std::copy(block->data.begin(), block->data.end(), out.storage.begin());
  out.to = m_Peer;
  out.packet.m_Header = {static_cast<uint32_t>(sequence), block->messageWord,
                         static_cast<uint32_t>(now - m_ullStartTime),
                         static_cast<uint32_t>(m_iPeerID)};
  out.packet.m_iMark = isNew ? block->mark : 0;
  out.packet.setPayload(out.storage.data(), static_cast<int>(block->data.size()));
  ++m_Total.packetsSent;

  m_ullPlannedSendTime = nextSendTime(now, isNew && sequence % 16 == 0);
  m_pMultiplexer->sendQueue.schedule().insert(m_ullPlannedSendTime, shared_from_this());
  m_pControl->onPacketSent(&out.packet);
  return true;
}

const CSndBuffer::Block* CUDT::nextRetransmission(int32_t& sequence, uint64_t now) {
  while ((sequence = m_SendLosses.getLostSeq()) >= 0) {
    const auto* block = m_SendBuffer->readData(CSeqNo::seqoff(m_iBufferSeq, sequence));
    if (block == nullptr) continue;
    if (now < block->expiry) {
      ++m_Total.retransmissions;
      return block;
    }
    giveUpMessage(*block, sequence);
  }
  return nullptr;
}

// The blocks stay until the peer acknowledges past them, so a lost request is made again.
void CUDT::giveUpMessage(const CSndBuffer::Block& block, int32_t sequence) {
  // Packet 50 with two blocks before it and three after it belongs to a message that runs from 48
  // to 53.
  const int32_t first = CSeqNo::incseq(sequence, -block.blocksBefore);
  const int32_t last = CSeqNo::incseq(sequence, block.blocksAfter);
  const auto number = static_cast<int32_t>(block.messageWord & CPacket::kMessageNumber);
  sendCtrl(CPacket::kDropRequest, number, std::array{first, last});

  // The message's other losses go too, or nextRetransmission would find them next and request the
  // drop again for each. If the message was only partly sent, m_iSentSeq jumps to its end to stay
  // in step with the skipped blocks: after 50 was sent and 53 is the last, the next new packet is
  // 54.
  m_SendLosses.remove(last);
  m_SendBuffer->skipThrough(CSeqNo::seqoff(m_iBufferSeq, last));
  if (CSeqNo::seqcmp(m_iSentSeq, last) < 0) m_iSentSeq = last;
}

const CSndBuffer::Block* CUDT::nextNewBlock(uint64_t now) {
  if (packetsInFlight() >= std::min(m_iPeerWindow, m_iCongestionWindow)) return nullptr;
  const CSndBuffer::Block* block = m_SendBuffer->readData();
  if (block == nullptr) return nullptr;

  // Tested before m_iSentSeq moves, because afterwards this packet counts as in flight itself.
  if (packetsInFlight() == 0) m_ullUnacknowledgedSince = now;
  m_iSentSeq = CSeqNo::incseq(m_iSentSeq);
  m_pControl->setSndCurrSeqNo(m_iSentSeq);
  return block;
}

// A late wake-up is made up for by the packets that follow. The second of a probe pair follows at
// once, so that the peer can see how far the link spreads the two.
uint64_t CUDT::nextSendTime(uint64_t now, bool probe) {
  if (probe) return now;
  // With an interval of 100 and 250 owed, the next two packets are planned for now and the third
  // for 50 later, which clears the debt.
  const uint64_t repaid = std::min(m_ullTimeOwed, m_ullSendInterval);
  m_ullTimeOwed -= repaid;
  return now + m_ullSendInterval - repaid;
}

}  // namespace quorin
