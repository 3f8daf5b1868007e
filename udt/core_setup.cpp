// From a new socket to a connection.
//
//   caller                          listener
//   request                  ->
//                            <-     request with a cookie
//   response with the cookie ->
//                            <-     response with the agreed figures, or rejection
//
// In a rendezvous both sides call: each sends requests until it hears the other, then responses.
#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/md5.h"
#include "udt/core.h"
#include "udt/manager.h"
#include "udt/multiplexer.h"

namespace quorin {

COptions CUDT::open() {
  const Lock lock(m_Lock);
  if (hasEnded()) throw udtError(CUDTException::EINVSOCK);
  if (m_Options.segmentSize < kMinSegmentSize) throw udtError(CUDTException::EINVPARAM);
  // m_ullStartTime is the zero point of the packet timestamps and of the listener's cookie
  // periods.
  m_ullStartTime = m_ullSampleTime = CTimer::getTime();
  m_bOpened = true;
  return m_Options;
}

void CUDT::attach(std::shared_ptr<CMultiplexer> multiplexer) {
  const Lock lock(m_Lock);
  m_pMultiplexer = std::move(multiplexer);
}

void CUDT::listen() {
  const Lock lock(m_Lock);
  if (hasEnded()) throw udtError(CUDTException::EINVSOCK);
  if (!m_pMultiplexer->receiveQueue.setListener(shared_from_this())) {
    throw udtError(CUDTException::EDUPLISTEN);
  }
}

void CUDT::stopListening() {
  const Lock lock(m_Lock);
  m_bBroken = true;
  m_pMultiplexer->receiveQueue.removeListener(this);
}

// A caller proves that it receives at its address by returning this, and only then costs memory.
int32_t CUDT::cookieFor(const CIPAddress& peer, int64_t period) const {
  // Nothing is stored for the caller: the value can be worked out again from address, port and
  // period when it comes back.
  const Md5Digest digest =
      md5(peer.hostText() + ":" + std::to_string(peer.port()) + ":" + std::to_string(period));
  int32_t cookie = 0;
  std::memcpy(&cookie, digest.data(), sizeof cookie);
  return cookie;
}

// It takes no lock: all that it reads was fixed before the engine became the listener.
void CUDT::listen(const CIPAddress& peer, const CPacket& packet) {
  auto record = CHandShake::deserialize(packet);
  if (!record || packet.getLength() != CHandShake::m_iContentSize || m_bBroken) return;
  // Taken before newConnection gets the record. An engine that fills one in, as answerAgain does,
  // puts its own socketID there, while the reply still has to reach the caller.
  const int callerID = record->socketID;

  // A cookie from period 7 is accepted in periods 7 and 8, so one handed out just before the
  // change still works.
  const auto period =
      static_cast<int64_t>((CTimer::getTime() - m_ullStartTime) / ticks(udt_timing.cookie_life));
  if (record->kind == CHandShake::kRequest) {
    // The kind stays kRequest, which processAnswer on the caller's side takes as the prompt to
    // respond with this cookie.
    record->cookie = cookieFor(peer, period);
  } else if (record->cookie != cookieFor(peer, period) &&
             record->cookie != cookieFor(peer, period - 1)) {
    return;
  } else {
    const bool suits =
        record->version == m_iVersion && record->socketType == m_Type && record->isUsable();
    const auto arrival = suits ? CUDTUnited::instance().newConnection(m_iID, peer, *record)
                               : CUDTUnited::Arrival::kRefused;
    if (arrival == CUDTUnited::Arrival::kQueued) {
      // The new engine has answered.
      updateEvents(UDTEPOLL_WRITE, true);
      return;
    }
    if (arrival == CUDTUnited::Arrival::kRefused) record->kind = CHandShake::kRejected;
  }

  const CHandShake::Words words = record->serialize();
  CPacket reply = packet;
  reply.setPayload(words.data(), sizeof words);
  reply.setDestination(callerID);
  m_pMultiplexer->sendQueue.sendto(peer, reply);
}

void CUDT::connect(const CIPAddress& peer, CHandShake request) {
  const Lock lock(m_Lock);
  if (hasEnded()) throw udtError(CUDTException::EINVSOCK);
  m_Peer = peer;
  // The accepting side takes over the caller's initialSeq, and the caller checks in processAnswer
  // that it comes back. establish enters the engine in the receive queue before the answer goes
  // out, so data that follows at once finds it.
  startSendingAt(request.initialSeq);
  establish(request);

  CHandShake answer = request;
  answerAgain(answer);
  answer.flowWindow = m_Options.offeredWindow();
  sendHandshake(answer, m_iPeerID);
}

void CUDT::answerAgain(CHandShake& request) {
  // connect comes here with m_Lock already held, so the lock must be recursive. After establish,
  // segmentSize is the agreed minimum; version, socketType and cookie stay as the caller sent
  // them.
  const Lock lock(m_Lock);
  request.initialSeq = m_iInitialSeq;
  request.segmentSize = m_Options.segmentSize;
  request.flowWindow = m_Options.flowWindow;
  request.kind = CHandShake::kResponse;
  request.socketID = m_iID;
  request.peerIP = m_Peer.ntop();
}

void CUDT::setInitialSeq(int32_t sequence) {
  const Lock lock(m_Lock);
  m_ChosenInitialSeq = sequence;
}

bool CUDT::connect(const CIPAddress& peer) {
  const Lock lock(m_Lock);
  if (hasEnded()) throw udtError(CUDTException::ECONNSETUP);
  // Registered before the first request goes out, so that an early answer has somewhere to go.
  // connect(response) needs m_Lock, so it can't run until the fields below are set.
  m_pMultiplexer->receiveQueue.registerConnector({m_iID, peer, shared_from_this()});

  m_Peer = peer;
  startSendingAt(m_ChosenInitialSeq.value_or(random31()));
  m_Request = {
      .version = m_iVersion,
      .socketType = m_Type,
      .initialSeq = m_iInitialSeq,
      .segmentSize = m_Options.usedSegmentSize(),
      .flowWindow = m_Options.offeredWindow(),
      .kind = m_Options.rendezvous ? CHandShake::kRendezvousRequest : CHandShake::kRequest,
      .socketID = m_iID,
      .peerIP = peer.ntop(),
  };
  m_Response.reset();
  m_ullConnectEnd =
      CTimer::getTime() + ticks(m_Options.rendezvous ? udt_timing.rendezvous : udt_timing.connect);
  m_iConnectError = 0;
  m_bConnecting = true;
  // Fixed for the whole attempt: failConnect and checkConnectTimers must act on what the caller
  // was told, even if the option changes meanwhile.
  m_bConnectBlocks = m_Options.receiveBlocking;
  sendRequest();
  return m_bConnectBlocks;
}

void CUDT::awaitConnection() {
  Lock lock(m_Lock);
  // No time limit is needed here, since checkConnectTimers fails the attempt at m_ullConnectEnd,
  // and that clears m_bConnecting.
  waitUntil(lock, m_DataSignal, -1, [this] { return !m_bConnecting; });
  if (m_bConnected) return;
  if (m_iConnectError != 0) throw udtError(m_iConnectError);
  throw udtError(CUDTException::ECONNSETUP, errno);
}

void CUDT::checkConnectTimers() {
  const Lock lock(m_Lock);
  const uint64_t now = CTimer::getTime();
  if (!m_bConnecting) {
    // A failed non-blocking connect keeps saying so until it is closed.
    if (m_iConnectError != 0 && !m_bConnectBlocks) updateEvents(UDTEPOLL_ERROR, true);
  } else if (now >= m_ullConnectEnd) {
    failConnect(CUDTException::ENOSERVER);
  } else if (now - m_ullRequestTime > ticks(udt_timing.request_spacing)) {
    sendRequest();
  }
}

void CUDT::connect(const CPacket& response) {
  const Lock lock(m_Lock);
  if (!m_bConnecting) return;
  if (const auto answer = CHandShake::deserialize(response)) return processAnswer(*answer);

  // A rendezvous peer that sends data is connected, even if its last handshake was lost.
  const bool traffic = response.getFlag() == 0 || response.getType() == CPacket::kKeepAlive;
  if (m_Options.rendezvous && traffic && m_Response) completeConnect();
}

void CUDT::processAnswer(const CHandShake& answer) {
  const bool rendezvous = m_Options.rendezvous;
  if (answer.kind == CHandShake::kRejected) return failConnect(CUDTException::ECONNREJ);
  if (answer.kind == CHandShake::kRequest) {
    // An ordinary caller is no partner for a rendezvous.
    if (rendezvous) return;
    m_Request.kind = CHandShake::kResponse;
    m_Request.cookie = answer.cookie;
    return sendRequest();
  }
  // A listener's engine echoes our number. In a rendezvous each side picks its own, so there is
  // nothing to compare.
  if (!rendezvous && answer.initialSeq != m_iInitialSeq)
    return failConnect(CUDTException::ESECFAIL);
  if (!answer.isUsable()) return failConnect(CUDTException::ECONNREJ);

  m_Response = answer;
  // Completion needs both sides to have heard each other. The first answer turns our request into
  // a response, and only a response that arrives after that completes the connection. A peer that
  // still sends requests gets our response again.
  if (rendezvous && (m_Request.kind == CHandShake::kRendezvousRequest ||
                     answer.kind == CHandShake::kRendezvousRequest)) {
    m_Request.kind = CHandShake::kResponse;
    return sendRequest();
  }
  completeConnect();
}

void CUDT::completeConnect() {
  try {
    establish(*m_Response);
  } catch (...) {
    return failConnect(CUDTException::ENOBUF);
  }
  m_bConnecting = false;
  // The regular entry made by establish is in place before the connector goes, so there is no gap
  // in which m_iID is registered nowhere.
  m_pMultiplexer->receiveQueue.removeConnector(m_iID);
  CUDTUnited::instance().connect_complete(m_iID, m_Response->peerIP);
  m_DataSignal.notify_all();
  updateEvents(UDTEPOLL_WRITE, true);
}

void CUDT::failConnect(int code) {
  m_bConnecting = false;
  m_iConnectError = code;
  // A blocked caller gets the error from awaitConnection. Otherwise the connector stays
  // registered, and checkConnectTimers raises the event again.
  if (m_bConnectBlocks) {
    m_pMultiplexer->receiveQueue.removeConnector(m_iID);
    m_DataSignal.notify_all();
  } else {
    updateEvents(UDTEPOLL_ERROR, true);
  }
}

void CUDT::startSendingAt(int32_t initialSeq) {
  m_iInitialSeq = m_iPeerAck = m_iBufferSeq = m_iConfirmedAckNumber = initialSeq;
  // One before the first number means that nothing has been sent, and nextNewBlock then steps on
  // to initialSeq itself.
  m_iSentSeq = CSeqNo::decseq(initialSeq);
  m_ullConfirmTime = CTimer::getTime();
}

void CUDT::sendRequest() {
  m_ullRequestTime = CTimer::getTime();
  // The peer's socketID is used once a rendezvous answer has been stored. Until then, and for an
  // ordinary caller, the destination is 0.
  sendHandshake(m_Request, m_Options.rendezvous && m_Response ? m_Response->socketID : 0);
}

void CUDT::sendHandshake(const CHandShake& record, int destination) {
  const CHandShake::Words words = record.serialize();
  CPacket packet = controlPacket(CPacket::kHandshake, 0, words);
  packet.setDestination(destination);
  m_pMultiplexer->sendQueue.sendto(m_Peer, packet);
}

void CUDT::establish(const CHandShake& peer) {
  // The smaller offer wins, 1400 out of 1500 and 1400, and it must be settled before payloadSize
  // shapes the send buffer.
  m_Options.segmentSize = std::min(m_Options.usedSegmentSize(), peer.segmentSize);
  m_iPeerID = peer.socketID;
  m_iPeerWindow = peer.flowWindow;
  m_iOwnAck = m_iConfirmedAck = peer.initialSeq;
  // The peer's first packet then makes a step of 1 in processData, which reports no gap.
  m_iReceivedSeq = CSeqNo::decseq(peer.initialSeq);

  const uint64_t now = CTimer::getTime();
  m_SendBuffer.emplace(m_Options.payloadSize());
  m_ReceiveBuffer.emplace(m_pMultiplexer->receiveQueue.units(), m_Options.receivePackets);
  m_ArrivalTimes = CPktTimeWindow(now);
  m_ullNextAckTime = now + m_iSYNInterval;
  heardFromPeer(now);

  // Cached figures for this peer replace the starting values before startCongestionControl passes
  // them on.
  if (CInfoBlock known(m_Peer); CUDTUnited::instance().cache().lookup(known)) {
    m_iRoundTrip = known.roundTrip;
    m_iCapacity = known.capacity;
  }
  startCongestionControl();

  // This comes last, when buffers and controller exist, because processPacket uses them unchecked.
  // If anything above throws, m_bConnected is not set.
  m_pMultiplexer->receiveQueue.setNewEntry({m_iID, m_Peer, shared_from_this()});
  m_bConnected = true;
}

void CUDT::startCongestionControl() {
  m_pControl.reset(m_Options.factory->create());
  if (!m_pControl) throw udtError(CUDTException::ENOBUF);
  m_pControl->setSocket(m_iID);
  m_pControl->setMSS(m_Options.segmentSize);
  m_pControl->setMaxCWndSize(m_iPeerWindow);
  m_pControl->setSndCurrSeqNo(m_iSentSeq);
  m_pControl->setRcvRate(m_iDeliveryRate);
  m_pControl->setRTT(m_iRoundTrip);
  m_pControl->setBandwidth(m_iCapacity);
  // init can draw on the figures set above, and CCUpdate then fetches the interval and window that
  // result.
  m_pControl->init();
  CCUpdate();
}

// A peer that still shakes hands has missed our answer.
void CUDT::processHandshake(const CPacket& packet) {
  const int32_t kind = CHandShake::deserialize(packet)->kind;
  const bool rendezvous = m_Options.rendezvous;
  // A kRendezvousResponse gets no reply, or two connected engines would answer each other without
  // end.
  if (kind <= 0 && (!rendezvous || kind == CHandShake::kRendezvousResponse)) return;
  sendHandshake({.initialSeq = m_iInitialSeq,
                 .segmentSize = m_Options.segmentSize,
                 .flowWindow = m_Options.flowWindow,
                 .kind = rendezvous ? CHandShake::kRendezvousResponse : CHandShake::kResponse,
                 .socketID = m_iID},
                m_iPeerID);
}

}  // namespace quorin
