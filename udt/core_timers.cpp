// What the engine does because time has passed: acknowledging, sending again, giving up.
#include "udt/core.h"

namespace quorin {
namespace {

constexpr int kFatalExpirations = 17;

// How many passes of the collector a socket whose peer fell silent waits for its reader.
constexpr int kPassesAfterSilence = 30;

// A host's congestion control may come up with any number, or with none.
int wholePart(double value) {
  return value > 0 ? static_cast<int>(std::min<double>(value, INT32_MAX)) : 0;
}

}  // namespace

void CUDT::CCUpdate() {
  double period = m_pControl->getSendPeriod();
  if (m_Options.maxBandwidth > 0) {
    const double packetRate = static_cast<double>(m_Options.maxBandwidth) / m_Options.segmentSize;
    period = std::max(period, 1000000 / packetRate);
  }
  m_ullSendInterval = wholePart(period);
  m_iCongestionWindow = wholePart(m_pControl->getWindow());
}

void CUDT::heardFromPeer(uint64_t now) {
  m_iExpirations = 1;
  m_ullHeardTime = m_ullQuietSince = now;
}

bool CUDT::checkTimers() {
  const Lock lock(m_Lock);
  if (isRunning()) runTimers(CTimer::getTime());
  return isRunning();
}

void CUDT::runTimers(uint64_t now) {
  CCUpdate();

  const int ackInterval = m_pControl->getACKInterval();
  if (now >= m_ullNextAckTime || (ackInterval > 0 && m_iPacketsSinceAck >= ackInterval)) {
    sendFullAck(now);
    const int period = m_pControl->getACKTimer();
    m_ullNextAckTime = now + (period > 0 ? period : m_iSYNInterval);
    m_iPacketsSinceAck = 0;
    m_iLightAcks = 1;
  } else if (m_iPacketsSinceAck >= m_iSelfClockInterval * m_iLightAcks) {
    sendLightAck();
    ++m_iLightAcks;
  }

  checkExpiration(now);
}

int32_t CUDT::firstMissingSeq() const {
  const int32_t lost = m_ReceiveLosses.getFirstLostSeq();
  return lost >= 0 ? lost : CSeqNo::incseq(m_iReceivedSeq);
}

void CUDT::sendLightAck() {
  const int32_t ack = firstMissingSeq();
  if (ack != m_iConfirmedAck) sendCtrl(CPacket::kAck, 0, std::array{ack});
}

void CUDT::sendFullAck(uint64_t now) {
  const int32_t ack = firstMissingSeq();
  if (ack == m_iConfirmedAck) return;

  if (const int advance = CSeqNo::seqoff(m_iOwnAck, ack); advance > 0) {
    m_ReceiveBuffer->ackData(advance);
    m_iOwnAck = ack;
    m_DataSignal.notify_all();
    updateEvents(UDTEPOLL_READ, true);
  } else if (now < m_ullExtendedAckTime + m_iRoundTrip + 4 * m_iRoundTripVariance) {
    // The confirmation of the last one may still be on its way.
    return;
  }

  constexpr int kSmallestWindow = 2;
  std::array<int32_t, kExtendedAckSize / 4> words = {
      ack, m_iRoundTrip, m_iRoundTripVariance,
      std::max(m_ReceiveBuffer->getAvailBufSize(), kSmallestWindow)};
  int size = kFullAckSize;
  if (now - m_ullExtendedAckTime > m_iSYNInterval) {
    words[4] = m_ArrivalTimes.getPktRcvSpeed();
    words[5] = m_ArrivalTimes.getBandwidth();
    size = kExtendedAckSize;
    m_ullExtendedAckTime = now;
  }

  m_iAckNumber = CAckNo::incack(m_iAckNumber);
  sendCtrl(CPacket::kAck, m_iAckNumber, std::span(words).first(size / 4));
  m_UnconfirmedAcks.store(m_iAckNumber, ack, now);
  ++m_Total.acksSent;
}

uint64_t CUDT::expirationInterval() const {
  if (m_pControl->hasRTO()) return std::max(m_pControl->getRTO(), 0);
  const uint64_t count = m_iExpirations;
  return std::max(count * (m_iRoundTrip + 4 * m_iRoundTripVariance) + m_iSYNInterval,
                  count * ticks(udt_timing.min_expiration));
}

void CUDT::checkExpiration(uint64_t now) {
  const uint64_t interval = expirationInterval();
  if (now < m_ullQuietSince + interval) {
    // A peer that keeps talking may still lack our last packet, and can't know it.
    if (packetsInFlight() > 0 && now >= m_ullUnacknowledgedSince + interval) {
      resendUnacknowledged(now);
    }
    return;
  }

  if (m_iExpirations >= kFatalExpirations &&
      now - m_ullHeardTime > ticks(udt_timing.fatal_silence)) {
    m_bClosing = true;
    breakConnection(kPassesAfterSilence);
    updateEvents(UDTEPOLL_READ | UDTEPOLL_WRITE | UDTEPOLL_ERROR, true);
    return;
  }

  m_iExpirations = saturate(m_iExpirations + int64_t{1});
  m_ullQuietSince = now;
  if (unsettledBlocks() > 0) resendUnacknowledged(now);
}

void CUDT::resendUnacknowledged(uint64_t now) {
  m_ullUnacknowledgedSince = now;
  if (packetsInFlight() > 0) {
    // While repairs are under way, only the packet that holds up all others is added to them.
    const int32_t last = m_SendLosses.getLossLength() == 0 ? m_iSentSeq : m_iPeerAck;
    m_Total.sendLosses += m_SendLosses.insert(m_iPeerAck, last);
  }
  m_pControl->onTimeout();
  CCUpdate();
  scheduleSending(true);
}

}  // namespace quorin
