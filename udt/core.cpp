// The engine's options, readiness, statistics and end.
#include "udt/core.h"

#include "udt/manager.h"
#include "udt/multiplexer.h"

namespace quorin {

CUDT::CUDT(int id, CHandShake::SocketType type, COptions options)
    : m_iID(id), m_Type(type), m_Options(std::move(options)) {}

std::shared_ptr<CUDT> CUDT::getUDTHandle(int id) {
  const auto socket = CUDTUnited::instance().locate(id);
  return socket ? socket->engine : nullptr;
}

COptions CUDT::options() {
  const Lock lock(m_Lock);
  return m_Options;
}

void CUDT::setOpt(UDTOpt option, const void* value, int length) {
  const Lock lock(m_Lock);
  if (hasEnded()) throw udtError(CUDTException::ECONNLOST);
  auto stage = m_bOpened ? COptions::Stage::kOpened : COptions::Stage::kNew;
  if (m_bConnecting || m_bConnected) stage = COptions::Stage::kConnecting;
  m_Options.set(option, value, length, stage);
}

void CUDT::getOpt(UDTOpt option, void* value, int& length) {
  const Lock lock(m_Lock);
  switch (option) {
    case UDTOPT_CONGESTION_CONTROL:
      if (!m_bOpened) throw udtError(CUDTException::EUNBOUNDSOCK);
      return writeOption(m_pControl.get(), value, length);
    case UDTOPT_STATE:
      return writeOption<int>(CUDTUnited::instance().getStatus(m_iID), value, length);
    case UDTOPT_EVENTS:
      return writeOption(currentEvents(), value, length);
    case UDTOPT_SEND_PENDING:
      return writeOption(unsettledBlocks(), value, length);
    case UDTOPT_RECV_PENDING:
      return writeOption(unreadPackets(), value, length);
    default:
      return m_Options.get(option, value, length);
  }
}

int CUDT::currentEvents() const {
  if (m_bBroken) return UDTEPOLL_ERROR;
  return (unreadPackets() > 0 ? UDTEPOLL_READ : 0) |
         (m_SendBuffer && freeBlocks() > 0 ? UDTEPOLL_WRITE : 0);
}

bool CUDT::isReadable() {
  if (!m_bConnected) return false;
  return m_Type == CHandShake::kStream ? unreadPackets() > 0 : m_ReceiveBuffer->getRcvMsgNum() > 0;
}

CUDT::Readiness CUDT::readiness() {
  const Lock lock(m_Lock);
  return {m_bConnected, m_bBroken, isReadable(), m_bConnected && freeBlocks() > 0};
}

void CUDT::addEPoll(int eid, const int* events) {
  const Lock lock(m_Lock);
  CUDTUnited::instance().epoll().add_usock(eid, m_iID, m_Watchers, events);
  if (!isRunning()) return;
  if (isReadable()) updateEvents(UDTEPOLL_READ, true);
  if (freeBlocks() > 0) updateEvents(UDTEPOLL_WRITE, true);
}

void CUDT::removeEPoll(int eid) {
  CUDTUnited::instance().epoll().remove_usock(eid, m_iID, &m_Watchers);
}

void CUDT::updateEvents(int events, bool enable) {
  CUDTUnited::instance().epoll().update_events(m_iID, m_Watchers, events, enable);
  if (enable) CTimer::triggerEvent();
}

CPerfMon CUDT::sample(bool clear) {
  const Lock lock(m_Lock);
  if (!m_bConnected) throw udtError(CUDTException::ENOCONN);
  if (!isRunning()) throw udtError(CUDTException::ECONNLOST);

  const uint64_t now = CTimer::getTime();
  CPerfMon perf = {};
  sampleCounters(perf, now);
  perf.send_period_us = static_cast<double>(m_ullSendInterval);
  perf.flow_window = m_iPeerWindow;
  perf.congestion_window = m_iCongestionWindow;
  perf.packets_in_flight = packetsInFlight();
  perf.rtt_ms = m_iRoundTrip / 1000.0;
  perf.capacity_mbps = m_Options.payloadSize() * 8.0 * m_iCapacity / 1000000;

  const int64_t segmentSize = m_Options.segmentSize;
  perf.free_send_bytes = saturate(std::max(freeBlocks(), 0) * segmentSize);
  perf.free_receive_bytes = saturate(m_ReceiveBuffer->getAvailBufSize() * segmentSize);

  if (clear) {
    m_AtLastClear = m_Total;
    m_ullSampleTime = now;
  }
  return perf;
}

void CUDT::sampleCounters(CPerfMon& perf, uint64_t now) const {
  const auto wide = [this](int64_t Counters::*counter, int64_t& total, int64_t& recent) {
    total = m_Total.*counter;
    recent = m_Total.*counter - m_AtLastClear.*counter;
  };
  const auto narrow = [this](int64_t Counters::*counter, int& total, int& recent) {
    total = saturate(m_Total.*counter);
    recent = saturate(m_Total.*counter - m_AtLastClear.*counter);
  };
  wide(&Counters::packetsSent, perf.total_packets_sent, perf.packets_sent);
  wide(&Counters::packetsReceived, perf.total_packets_received, perf.packets_received);
  narrow(&Counters::sendLosses, perf.total_send_losses, perf.send_losses);
  narrow(&Counters::receiveLosses, perf.total_receive_losses, perf.receive_losses);
  narrow(&Counters::retransmissions, perf.total_retransmissions, perf.retransmissions);
  narrow(&Counters::acksSent, perf.total_acks_sent, perf.acks_sent);
  narrow(&Counters::acksReceived, perf.total_acks_received, perf.acks_received);
  narrow(&Counters::naksSent, perf.total_naks_sent, perf.naks_sent);
  narrow(&Counters::naksReceived, perf.total_naks_received, perf.naks_received);
  wide(&Counters::sendingTime, perf.total_sending_us, perf.sending_us);

  // Bits per microsecond are megabits per second.
  const auto elapsed = static_cast<double>(std::max<uint64_t>(now - m_ullSampleTime, 1));
  const double packetBits = m_Options.payloadSize() * 8.0;
  perf.elapsed_ms = static_cast<int64_t>((now - m_ullStartTime) / 1000);
  perf.send_mbps = static_cast<double>(perf.packets_sent) * packetBits / elapsed;
  perf.receive_mbps = static_cast<double>(perf.packets_received) * packetBits / elapsed;
}

void CUDT::wakeCallers() {
  m_RoomSignal.notify_all();
  m_DataSignal.notify_all();
  CTimer::triggerEvent();
}

void CUDT::breakConnection(int readerPasses) {
  m_bBroken = true;
  m_iReaderPasses = readerPasses;
  wakeCallers();
}

bool CUDT::awaitsReader() {
  const Lock lock(m_Lock);
  return unreadPackets() > 0 && m_iReaderPasses-- > 0;
}

bool CUDT::close() {
  Lock lock(m_Lock);
  if (!m_bCloseCalled) {
    m_bCloseCalled = true;
    const int seconds = m_Options.lingering.l_onoff != 0 ? m_Options.lingering.l_linger : 0;
    m_ullLingerEnd = CTimer::getTime() + ticks(std::chrono::seconds(std::max(seconds, 0)));
    wakeCallers();
  }

  const auto settled = [this] { return !isRunning() || unsettledBlocks() == 0; };
  if (!settled() && CTimer::getTime() < m_ullLingerEnd) {
    if (!m_Options.sendBlocking) return false;
    m_RoomSignal.wait_until(lock, CTimer::timePoint(m_ullLingerEnd), settled);
  }
  shutDown();
  return true;
}

void CUDT::abort() {
  const Lock lock(m_Lock);
  m_bBroken = true;
  shutDown();
}

// After this the engine sends nothing, so its multiplexer may close.
void CUDT::shutDown() {
  m_bClosing = true;
  CUDTUnited::instance().epoll().retire_usock(m_iID, m_Watchers);
  wakeCallers();

  if (m_pMultiplexer) {
    m_pMultiplexer->sendQueue.schedule().remove(this);
    m_pMultiplexer->receiveQueue.removeListener(this);
    m_pMultiplexer->receiveQueue.removeConnector(m_iID);
  }
  if (m_bConnected) {
    if (!m_bPeerShutDown) sendCtrl(CPacket::kShutdown);
    try {
      m_pControl->close();
      CInfoBlock measured(m_Peer);
      measured.roundTrip = m_iRoundTrip;
      measured.capacity = m_iCapacity;
      CUDTUnited::instance().cache().update(measured);
    } catch (...) {
      // Neither a host's congestion control nor the cache may keep a socket from closing.
    }
  }
  m_bConnecting = false;
  m_bConnected = false;
  m_bOpened = false;
}

}  // namespace quorin
