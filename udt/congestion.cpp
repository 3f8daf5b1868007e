#include <algorithm>
#include <cmath>
#include <random>

#include <quorin/udt_congestion.hpp>

#include "udt/core.h"
#include "udt/sequence.h"
#include "udt/timer.h"

using quorin::CSeqNo;
using quorin::CTimer;
using quorin::CUDT;

namespace {

constexpr double kSecond = 1000000.0;

}  // namespace

CCCVirtualFactory::~CCCVirtualFactory() = default;

CCC::~CCC() = default;

void CCC::setACKTimer(int period) {
  m_iAckPeriod = std::min(period, m_iSYNInterval);
}

void CCC::setRTO(int usec) {
  m_bHasTimeout = true;
  m_iTimeout = usec;
}

void CCC::sendCustomMsg(CPacket& packet) const {
  if (const auto engine = CUDT::getUDTHandle(m_iSocket)) engine->sendCustom(packet);
}

const CPerfMon* CCC::getPerfInfo() try {
  const auto engine = CUDT::getUDTHandle(m_iSocket);
  if (!engine) return nullptr;
  m_Statistics = engine->sample(false);
  return &m_Statistics;
} catch (const CUDTException&) {
  return nullptr;
}

void CCC::setUserParam(const char* bytes, int size) {
  m_UserParam.assign(bytes, bytes + (bytes != nullptr ? std::max(size, 0) : 0));
}

void CUDTCC::init() {
  m_iControlInterval = m_iSYNInterval;
  m_ullLastControlTime = CTimer::getTime();
  setACKTimer(m_iControlInterval);

  m_bInSlowStart = true;
  m_iAcknowledged = m_iCurrentSeq;
  m_bSawLoss = false;
  m_iDecreaseSeq = CSeqNo::decseq(m_iAcknowledged);
  m_dPeriodBeforeDecrease = 1.0;
  m_iAverageReports = 0;
  m_iReports = 0;
  m_iReportsPerDecrease = 1;

  m_dWindow = 16;
  m_dSendPeriod = 1.0;
}

void CUDTCC::onACK(int32_t ack) {
  const uint64_t now = CTimer::getTime();
  if (now < m_ullLastControlTime + m_iControlInterval) return;
  m_ullLastControlTime = now;

  if (m_bInSlowStart) {
    m_dWindow += static_cast<double>(CSeqNo::seqlen(m_iAcknowledged, ack));
    m_iAcknowledged = ack;
    if (m_dWindow <= m_dMaxWindow) return;
    m_bInSlowStart = false;
    m_dSendPeriod = m_iReceiveRate > 0 ? kSecond / m_iReceiveRate : roundTime() / m_dWindow;
  } else {
    m_dWindow = m_iReceiveRate / kSecond * roundTime() + 16;
  }

  if (m_bSawLoss) {
    m_bSawLoss = false;
  } else {
    increaseRate();
  }
}

void CUDTCC::onLoss(const int32_t* losslist, int size) {
  if (size < 1) return;
  if (m_bInSlowStart) {
    CUDTCC::onTimeout();
    if (m_iReceiveRate > 0) return;
  }
  m_bSawLoss = true;

  // Packets sent before the last decrease belong to the congestion that caused it. Their loss
  // brings only a few more decreases, at random, so that competing flows don't move in step.
  if (CSeqNo::seqcmp(losslist[0] & CSeqNo::m_iMaxSeqNo, m_iDecreaseSeq) <= 0) {
    constexpr int kMaxDecreases = 5;
    if (m_iDecreases >= kMaxDecreases) return;
    ++m_iDecreases;
    if (++m_iReports % m_iReportsPerDecrease == 0) decreaseRate();
    return;
  }

  m_dPeriodBeforeDecrease = m_dSendPeriod;
  decreaseRate();
  m_iAverageReports = static_cast<int>(std::ceil(m_iAverageReports * 0.875 + m_iReports * 0.125));
  m_iReports = 1;
  m_iDecreases = 1;

  const double share = static_cast<double>(std::minstd_rand(m_iDecreaseSeq)()) / 2147483647;
  m_iReportsPerDecrease = std::max(static_cast<int>(std::ceil(m_iAverageReports * share)), 1);
}

void CUDTCC::onTimeout() {
  if (!m_bInSlowStart) return;
  m_bInSlowStart = false;
  m_dSendPeriod = m_iReceiveRate > 0 ? kSecond / m_iReceiveRate : m_dWindow / roundTime();
}

// From sending a packet to acting on its acknowledgement.
double CUDTCC::roundTime() const {
  return static_cast<double>(m_iRoundTrip) + m_iControlInterval;
}

// The step grows with the order of magnitude of the capacity that is still unused.
void CUDTCC::increaseRate() {
  constexpr double kSmallestStep = 0.01;

  double spare = std::trunc(m_iCapacity - kSecond / m_dSendPeriod);
  if (m_dSendPeriod > m_dPeriodBeforeDecrease)
    spare = std::min(spare, std::trunc(m_iCapacity / 9.0));

  double step = kSmallestStep;
  if (spare > 0) {
    const double magnitude = std::pow(10.0, std::ceil(std::log10(spare * m_iSegmentSize * 8)));
    step = std::max(magnitude * 0.0000015 / m_iSegmentSize, kSmallestStep);
  }
  m_dSendPeriod = m_dSendPeriod * m_iControlInterval / (m_dSendPeriod * step + m_iControlInterval);
}

void CUDTCC::decreaseRate() {
  m_dSendPeriod = std::ceil(m_dSendPeriod * 1.125);
  m_iDecreaseSeq = m_iCurrentSeq;
}
