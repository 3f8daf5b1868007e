// What the engine makes of the peer's control packets.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "udt/core.h"
#include "udt/multiplexer.h"

namespace quorin {
namespace {

// How many passes of the collector a socket that the peer has closed waits for its reader.
constexpr int kPassesAfterShutdown = 60;

// Whatever a peer claims, the time-outs that follow from it stay finite.
constexpr int64_t kLongestRoundTrip = 60000000;

// A moving average in which the new value counts an eighth.
int smooth(int average, int64_t value) {
  // The product is formed in 64 bits, so a large average can't overflow it. An average of 800 and
  // a value of 1600 give (5600 + 1600) / 8 = 900.
  return static_cast<int>((int64_t{average} * 7 + value) / 8);
}

}  // namespace

void CUDT::sendCtrl(int type, int32_t info, std::span<const int32_t> words) {
  CPacket packet = controlPacket(type, info, words);
  packet.setDestination(m_iPeerID);
  m_pMultiplexer->sendQueue.sendto(m_Peer, packet);
}

void CUDT::processCtrl(const CPacket& packet, uint64_t now) {
  // The handlers below use payload words and parsed records without testing them again, so a
  // malformed packet has to stop here.
  if (!isWellFormed(packet)) return;
  heardFromPeer(now);

  switch (packet.getType()) {
    case CPacket::kHandshake:
      return processHandshake(packet);
    case CPacket::kAck:
      return processAck(packet, now);
    case CPacket::kAckOfAck:
      return processAckOfAck(packet, now);
    case CPacket::kLossReport:
      return processLossReport(packet);
    case CPacket::kDropRequest:
      return processDropRequest(packet);
    case CPacket::kCongestionWarning:
      m_ullSendInterval += (m_ullSendInterval + 7) / 8;
      return;
    case CPacket::kShutdown:
      m_bPeerShutDown = m_bClosing = true;
      return breakConnection(kPassesAfterShutdown);
    case CPacket::kPeerError:
      m_bPeerFailed = true;
      return m_RoomSignal.notify_all();
    case CPacket::kUserDefined:
      m_pControl->onCustomMessage(&packet);
      return CCUpdate();
    default:
      return;
  }
}

void CUDT::processAck(const CPacket& packet, uint64_t now) {
  const int32_t ack = payloadWord(packet, 0);
  // Counted from the furthest position the peer has confirmed. With five packets in flight, an
  // advance of 5 confirms them all, and 6 names one that was never sent.
  const int advance = CSeqNo::seqoff(m_iPeerAck, ack);
  const bool neverSent = advance > packetsInFlight();

  if (packet.getLength() == kLightAckSize) {
    if (advance <= 0 || neverSent) return;
    // A light acknowledgement carries no window, so what it confirms comes off the last one known:
    // 20 less an advance of 3 leaves 17. The blocks stay in the buffer until a full
    // acknowledgement.
    m_iPeerWindow = std::max(m_iPeerWindow - advance, 0);
    advancePeerAck(ack, now);
    return;
  }

  const int32_t number = packet.getAckSeqNo();
  if (now - m_ullConfirmTime > m_iSYNInterval || number == m_iConfirmedAckNumber) {
    sendCtrl(CPacket::kAckOfAck, number);
    m_iConfirmedAckNumber = number;
    m_ullConfirmTime = now;
  }
  if (neverSent) return breakConnection(0);

  if (advance >= 0) {
    m_iPeerWindow = std::max(payloadWord(packet, 3), 0);
    advancePeerAck(ack, now);
  }
  // Light acknowledgements move m_iPeerAck ahead of m_iBufferSeq, so this distance is measured
  // separately. With the buffer at 100 and a light one at 110, a full one for 105 has an advance
  // of -5 and still releases five blocks.
  const int acknowledged = CSeqNo::seqoff(m_iBufferSeq, ack);
  if (acknowledged <= 0 || acknowledged > CSeqNo::seqoff(m_iBufferSeq, m_iPeerAck)) return;

  releaseBlocks(ack, now);
  takePeerFigures(packet);
  m_pControl->onACK(ack);
  CCUpdate();
  ++m_Total.acksReceived;
}

void CUDT::advancePeerAck(int32_t ack, uint64_t now) {
  // A repeat of the same position leaves the clock running, so it can't put off the resending in
  // checkExpiration.
  if (ack != m_iPeerAck) m_ullUnacknowledgedSince = now;
  m_iPeerAck = ack;

  // The window may have opened. With nothing left to send, the send worker can sleep on.
  if (CSeqNo::seqoff(m_iBufferSeq, m_iSentSeq) + 1 < unsettledBlocks()) scheduleSending(false);
}

void CUDT::releaseBlocks(int32_t ack, uint64_t now) {
  // The distance has to be taken before m_iBufferSeq moves. The peer still lacks the packet that
  // ack names, so losses are struck off only up to the one before it.
  m_SendBuffer->ackData(CSeqNo::seqoff(m_iBufferSeq, ack));
  m_iBufferSeq = ack;
  m_SendLosses.remove(CSeqNo::decseq(ack));
  m_Total.sendingTime += static_cast<int64_t>(now - m_ullSendingSince);
  m_ullSendingSince = now;

  m_RoomSignal.notify_all();
  updateEvents(UDTEPOLL_WRITE, true);
}

void CUDT::takePeerFigures(const CPacket& ack) {
  updateRoundTrip(payloadWord(ack, 1));
  if (ack.getLength() < kExtendedAckSize) return;

  if (const int rate = payloadWord(ack, 4); rate > 0)
    m_iDeliveryRate = smooth(m_iDeliveryRate, rate);
  if (const int rate = payloadWord(ack, 5); rate > 0) m_iCapacity = smooth(m_iCapacity, rate);
  m_pControl->setRcvRate(m_iDeliveryRate);
  m_pControl->setBandwidth(m_iCapacity);
}

void CUDT::processAckOfAck(const CPacket& packet, uint64_t now) {
  const auto confirmed = m_UnconfirmedAcks.acknowledge(packet.getAckSeqNo(), now);
  if (!confirmed || confirmed->roundTrip == 0) return;
  updateRoundTrip(static_cast<int64_t>(confirmed->roundTrip));
  // Confirmations can arrive out of order, so the position only moves forward. Once it equals
  // firstMissingSeq, sendFullAck has nothing to repeat.
  if (CSeqNo::seqcmp(confirmed->dataAck, m_iConfirmedAck) > 0) m_iConfirmedAck = confirmed->dataAck;
}

void CUDT::updateRoundTrip(int64_t measured) {
  measured = std::clamp<int64_t>(measured, 0, kLongestRoundTrip);
  // The deviation is taken from the old average, so it comes before smooth. With a round trip of
  // 100000 and a variance of 50000, a measured 180000 deviates by 80000; the variance becomes
  // 57500 and the round trip 110000.
  const int64_t deviation = std::abs(measured - m_iRoundTrip);
  m_iRoundTripVariance = static_cast<int>((m_iRoundTripVariance * 3 + deviation) / 4);
  m_iRoundTrip = smooth(m_iRoundTrip, measured);
  m_pControl->setRTT(m_iRoundTrip);
}

void CUDT::processLossReport(const CPacket& packet) {
  std::vector<int32_t> words(packet.getLength() / 4);
  std::memcpy(words.data(), packet.getPayload(), words.size() * 4);
  m_pControl->onLoss(words.data(), static_cast<int>(words.size()));
  CCUpdate();

  // Both ends are measured from one point: compared in pairs, far-fetched numbers have no order.
  const auto ranges = parseLossReport(packet);
  for (const SeqRange& range : *ranges) {
    const int low = CSeqNo::seqoff(m_iPeerAck, range.first);
    const int high = CSeqNo::seqoff(m_iPeerAck, range.last);
    if (low > high || high >= packetsInFlight()) return breakConnection(0);
    // With m_iPeerAck at 100 and ten packets in flight, offsets 0 to 9 can be lost. A late report
    // of 95 to 103 gives -5 and 3 and is cut to 100 to 103; one that ends before 100 is ignored.
    if (high >= 0) {
      m_Total.sendLosses += m_SendLosses.insert(low >= 0 ? range.first : m_iPeerAck, range.last);
    }
  }
  scheduleSending(true);
  ++m_Total.naksReceived;
}

}  // namespace quorin
