// From data packets to the application's bytes.
#include <ostream>
#include <vector>

#include "udt/core.h"

namespace quorin {

int CUDT::recv(std::span<char> out) {
  if (m_Type == CHandShake::kDatagram) throw udtError(CUDTException::EDGRAMILL);
  const std::lock_guard call(m_ReceiveCallLock);
  Lock lock(m_Lock);
  checkCanReceive();
  if (out.empty()) return 0;

  if (unreadPackets() == 0) {
    if (!m_Options.receiveBlocking) throw udtError(CUDTException::EASYNCRCV);
    waitUntil(lock, m_DataSignal, m_Options.receiveTimeout, [this] { return unreadPackets() > 0; });
    checkCanReceive();
    if (unreadPackets() == 0) throw udtError(CUDTException::ETIMEOUT);
  }
  return readStream(out);
}

int CUDT::recvmsg(std::span<char> out) {
  if (m_Type == CHandShake::kStream) throw udtError(CUDTException::ESTREAMILL);
  const std::lock_guard call(m_ReceiveCallLock);
  Lock lock(m_Lock);
  if (!m_bConnected) checkCanReceive();
  if (out.empty()) return 0;

  const bool blocking = m_Options.receiveBlocking;
  if (blocking) {
    waitUntil(lock, m_DataSignal, m_Options.receiveTimeout, [this] { return isReadable(); });
  }
  const int size = m_ReceiveBuffer->readMsg(out);
  if (!isReadable()) updateEvents(UDTEPOLL_READ, false);
  if (size > 0) return size;
  if (hasEnded()) throw udtError(CUDTException::ECONNLOST);
  throw udtError(blocking ? CUDTException::ETIMEOUT : CUDTException::EASYNCRCV);
}

int64_t CUDT::recvfile(std::ostream& file, int64_t& offset, int64_t size, int block) {
  constexpr int64_t kLargestPiece = 1 << 20;

  if (m_Type == CHandShake::kDatagram) throw udtError(CUDTException::EDGRAMILL);
  const std::lock_guard call(m_ReceiveCallLock);
  Lock lock(m_Lock);
  checkCanReceive();
  if (size <= 0) return 0;
  if (block <= 0) throw udtError(CUDTException::EINVPARAM);

  // The file is never touched under the lock: a slow disk must not stall the workers.
  lock.unlock();
  if (file && !file.seekp(offset)) throw udtError(CUDTException::EINVWROFF);
  std::vector<char> piece(std::min({size, int64_t{block}, kLargestPiece}));

  int64_t received = 0;
  while (file && received < size) {
    lock.lock();
    waitUntil(lock, m_DataSignal, -1, [this] { return unreadPackets() > 0; });
    checkCanReceive();
    const int count =
        readStream(std::span(piece).first(std::min<int64_t>(size - received, std::ssize(piece))));
    lock.unlock();

    // Flushed, so that the offset never counts what a full disk has refused.
    if (!file.write(piece.data(), count).flush()) break;
    offset += count;
    received += count;
  }
  if (file) return received;

  lock.lock();
  if (isRunning()) sendCtrl(CPacket::kPeerError, CUDTException::EFILE);
  throw udtError(CUDTException::EWRPERM);
}

// What arrived before the end of a connection can still be read after it.
void CUDT::checkCanReceive() const {
  if (!m_ReceiveBuffer || (!m_bConnected && !hasEnded())) throw udtError(CUDTException::ENOCONN);
  if (hasEnded() && unreadPackets() == 0) throw udtError(CUDTException::ECONNLOST);
}

int CUDT::readStream(std::span<char> out) {
  const int size = m_ReceiveBuffer->readBuffer(out);
  if (unreadPackets() == 0) updateEvents(UDTEPOLL_READ, false);
  return size;
}

bool CUDT::processPacket(UnitPtr& unit) {
  const Lock lock(m_Lock);
  if (!isRunning()) return false;
  const uint64_t now = CTimer::getTime();
  if (unit->packet.getFlag() == 1) {
    processCtrl(unit->packet, now);
  } else {
    processData(unit, now);
  }
  if (isRunning()) runTimers(now);
  return true;
}

void CUDT::processData(UnitPtr& unit, uint64_t now) {
  const CPacket packet = unit->packet;
  const int32_t sequence = packet.getSeqNo();
  heardFromPeer(now);
  m_pControl->onPacketReceived(&packet);
  ++m_iPacketsSinceAck;
  ++m_Total.packetsReceived;
  m_ArrivalTimes.onPktArrival(now);
  if (sequence % 16 == 0) m_ArrivalTimes.probe1Arrival(now);
  if (sequence % 16 == 1) m_ArrivalTimes.probe2Arrival(now);

  const int offset = CSeqNo::seqoff(m_iOwnAck, sequence);
  if (offset < 0 || offset >= m_ReceiveBuffer->getAvailBufSize()) return;

  // The loss list comes first. Should it fail to grow, the packet is merely lost.
  const int step = CSeqNo::seqoff(m_iReceivedSeq, sequence);
  if (step > 1) reportLoss({CSeqNo::incseq(m_iReceivedSeq), CSeqNo::decseq(sequence)});
  if (step > 0) {
    m_iReceivedSeq = sequence;
  } else {
    m_ReceiveLosses.remove(sequence);
  }
  if (!m_ReceiveBuffer->addData(unit, offset)) return;

  // Such a message may be read before any acknowledgement, which might wait for a gap for good.
  if (m_Type == CHandShake::kDatagram && m_ReceiveBuffer->completesUnorderedMessage(offset)) {
    m_DataSignal.notify_all();
    updateEvents(UDTEPOLL_READ, true);
  }

  // A short packet ends what the peer had to say, and the reader gets it only once acknowledged.
  if (packet.getLength() != m_Options.payloadSize()) m_ullNextAckTime = now;
}

void CUDT::reportLoss(SeqRange gap) {
  m_ReceiveLosses.insert(gap.first, gap.last);
  if (gap.first == gap.last) {
    sendCtrl(CPacket::kLossReport, 0, std::array{gap.last});
  } else {
    sendCtrl(CPacket::kLossReport, 0, std::array{gap.first | kRangeStart, gap.last});
  }
  ++m_Total.naksSent;
  m_Total.receiveLosses += CSeqNo::seqlen(gap.first, gap.last);
}

void CUDT::processDropRequest(const CPacket& packet) {
  // A stream has no use for holes.
  if (m_Type == CHandShake::kStream) return;
  m_ReceiveBuffer->dropMsg(packet.getMsgSeq());

  // Only what has a slot can be passed over. The peer asks again for the rest.
  const int low = std::max(CSeqNo::seqoff(m_iOwnAck, payloadWord(packet, 0)), 0);
  const int high = std::min(CSeqNo::seqoff(m_iOwnAck, payloadWord(packet, 1)),
                            m_ReceiveBuffer->getAvailBufSize() - 1);
  if (low > high) return;

  const int32_t first = CSeqNo::incseq(m_iOwnAck, low);
  const int32_t last = CSeqNo::incseq(m_iOwnAck, high);
  m_ReceiveLosses.remove(first, last);
  if (CSeqNo::seqoff(m_iReceivedSeq, first) <= 1 && CSeqNo::seqoff(m_iReceivedSeq, last) > 0) {
    m_iReceivedSeq = last;
  }
}

}  // namespace quorin
