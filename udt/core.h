// The protocol engine of one socket. Its members are spread over the core_*.cpp files by topic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "udt/epoll.h"
#include "udt/framing.h"
#include "udt/loss_lists.h"
#include "udt/options.h"
#include "udt/receive_buffer.h"
#include "udt/send_buffer.h"
#include "udt/timer.h"
#include "udt/window.h"

namespace quorin {

struct CMultiplexer;

// A data packet with its own copy of the payload: it is sent after the engine's lock is released,
// when an acknowledgement may already have freed the block.
struct OutgoingPacket {
  CIPAddress to;
  CPacket packet;
  DatagramBuffer storage;
};

// Public members take the engine's lock and report failure by CUDTException; private ones expect
// the lock to be held. udt/manager.h gives the order of all locks.
class CUDT : public std::enable_shared_from_this<CUDT> {
 public:
  static constexpr int m_iVersion = 4;
  static constexpr int m_iSYNInterval = 10000;
  static constexpr int m_iSelfClockInterval = 64;

  struct Readiness {
    bool connected;
    bool broken;
    bool readable;
    bool writable;
  };

  CUDT(int id, CHandShake::SocketType type, COptions options);

  // Null for a socket that is closed or unknown.
  static std::shared_ptr<CUDT> getUDTHandle(int id);

  // core.cpp: options, state and closing.
  CHandShake::SocketType type() const { return m_Type; }
  COptions options();
  void setOpt(UDTOpt option, const void* value, int length);
  void getOpt(UDTOpt option, void* value, int& length);
  CPerfMon sample(bool clear);
  Readiness readiness();
  void addEPoll(int eid, const int* events);
  void removeEPoll(int eid);

  // These two take no lock of the engine.
  bool isBroken() const { return m_bBroken; }
  void updateEvents(int events, bool enable);

  // False while a non-blocking socket lingers; it is then to be called again later.
  bool close();

  // Closes without lingering.
  void abort();

  // Whether a broken socket deserves one more pass of the collector, for its unread data.
  bool awaitsReader();

  // core_setup.cpp: from a new socket to a connection.

  // Fixes the options that a multiplexer is built from, and returns them.
  COptions open();
  void attach(std::shared_ptr<CMultiplexer> multiplexer);

  void listen();
  void stopListening();

  // Starts the caller's handshake, and tells whether awaitConnection() is to follow.
  bool connect(const CIPAddress& peer);
  void awaitConnection();

  // In place of a random one; a test can so put the wrap where it wants it.
  void setInitialSeq(int32_t sequence);

  // For the receive worker: a request to a listener, an answer to a caller, and the request that
  // makes a new engine the listener's end of a connection.
  void listen(const CIPAddress& peer, const CPacket& packet);
  void connect(const CPacket& response);
  void connect(const CIPAddress& peer, CHandShake request);
  void checkConnectTimers();

  // Turns a request that this engine has answered before into the answer.
  void answerAgain(CHandShake& request);

  // core_send.cpp
  int send(std::string_view data, int mark);
  int sendmsg(std::string_view data, int ttl, bool inOrder);
  int64_t sendfile(std::istream& file, int64_t& offset, int64_t size, int block);
  void sendCustom(CPacket& packet);

  // For the send worker: fills in the next packet, if there is one, and schedules the one after.
  bool packData(OutgoingPacket& out);

  // core_receive.cpp
  int recv(std::span<char> out);
  int recvmsg(std::span<char> out);
  int64_t recvfile(std::ostream& file, int64_t& offset, int64_t size, int block);

  // For the receive worker; false once the connection is over. A data packet's unit may be taken.
  bool processPacket(UnitPtr& unit);
  bool checkTimers();

 private:
  using Lock = std::unique_lock<std::recursive_mutex>;

  struct Counters {
    int64_t packetsSent = 0;
    int64_t packetsReceived = 0;
    int64_t sendLosses = 0;
    int64_t receiveLosses = 0;
    int64_t retransmissions = 0;
    int64_t acksSent = 0;
    int64_t acksReceived = 0;
    int64_t naksSent = 0;
    int64_t naksReceived = 0;
    int64_t sendingTime = 0;
  };

  // Waits until `ready` holds, the socket ends or the time-out in milliseconds is over.
  template <class Ready>
  void waitUntil(Lock& lock, std::condition_variable_any& signal, int timeout, Ready ready) {
    const auto done = [&] { return ready() || hasEnded(); };
    if (timeout < 0) {
      signal.wait(lock, done);
    } else {
      signal.wait_for(lock, std::chrono::milliseconds(timeout), done);
    }
  }

  // The protocol runs on while a socket lingers; for the application it has ended by then.
  bool isRunning() const { return m_bConnected && !m_bBroken && !m_bClosing; }
  bool hasEnded() const { return m_bBroken || m_bClosing || m_bCloseCalled; }

  int unreadPackets() const { return m_ReceiveBuffer ? m_ReceiveBuffer->getRcvDataSize() : 0; }
  int unsettledBlocks() const { return m_SendBuffer ? m_SendBuffer->getCurrBufSize() : 0; }
  int freeBlocks() const { return m_Options.sendPackets - unsettledBlocks(); }
  int64_t freeBytes() const { return int64_t{freeBlocks()} * m_Options.payloadSize(); }
  int packetsInFlight() const { return CSeqNo::seqoff(m_iPeerAck, CSeqNo::incseq(m_iSentSeq)); }

  // core.cpp
  bool isReadable();
  int currentEvents() const;
  void wakeCallers();
  void breakConnection(int readerPasses);
  void shutDown();
  void sampleCounters(CPerfMon& perf, uint64_t now) const;

  // core_setup.cpp
  int32_t cookieFor(const CIPAddress& peer, int64_t period) const;
  void startSendingAt(int32_t initialSeq);
  void sendRequest();
  void sendHandshake(const CHandShake& record, int destination);
  void processAnswer(const CHandShake& answer);
  void completeConnect();
  void failConnect(int code);
  void establish(const CHandShake& peer);
  void startCongestionControl();
  void processHandshake(const CPacket& packet);

  // core_send.cpp
  void checkCanSend() const;
  void waitForRoom(Lock& lock, int64_t bytes, bool heedPeerError);
  void takePeerError();
  void queueMessage(std::string_view data, int mark, int ttl, bool inOrder);
  void scheduleSending(bool atOnce);
  const CSndBuffer::Block* nextRetransmission(int32_t& sequence, uint64_t now);
  const CSndBuffer::Block* nextNewBlock(uint64_t now);
  void giveUpMessage(const CSndBuffer::Block& block, int32_t sequence);
  uint64_t nextSendTime(uint64_t now, bool probe);

  // core_receive.cpp
  void checkCanReceive() const;
  int readStream(std::span<char> out);
  void processData(UnitPtr& unit, uint64_t now);
  void reportLoss(SeqRange gap);
  void processDropRequest(const CPacket& packet);

  // core_control.cpp
  void sendCtrl(int type, int32_t info = 0, std::span<const int32_t> words = {});
  void processCtrl(const CPacket& packet, uint64_t now);
  void processAck(const CPacket& packet, uint64_t now);
  void advancePeerAck(int32_t ack, uint64_t now);
  void releaseBlocks(int32_t ack, uint64_t now);
  void takePeerFigures(const CPacket& ack);
  void processAckOfAck(const CPacket& packet, uint64_t now);
  void processLossReport(const CPacket& packet);
  void updateRoundTrip(int64_t measured);

  // core_timers.cpp
  void CCUpdate();
  void runTimers(uint64_t now);
  void heardFromPeer(uint64_t now);
  int32_t firstMissingSeq() const;
  void sendLightAck();
  void sendFullAck(uint64_t now);
  uint64_t expirationInterval() const;
  void checkExpiration(uint64_t now);
  void resendUnacknowledged(uint64_t now);

  const int m_iID;
  const CHandShake::SocketType m_Type;

  // One application call at a time in each direction, so that none cuts into a file.
  std::mutex m_SendCallLock;
  std::mutex m_ReceiveCallLock;

  CEPoll::Watchers m_Watchers;  // Under the registry's lock.

  // Guards all that follows. It is recursive because a congestion control, which is called with it
  // held, may ask for statistics or send a packet.
  std::recursive_mutex m_Lock;
  std::condition_variable_any m_RoomSignal;  // Also ends a linger.
  std::condition_variable_any m_DataSignal;  // Also ends a connect.

  COptions m_Options;

  // Declared before the receive buffer, which gives its units back to it.
  std::shared_ptr<CMultiplexer> m_pMultiplexer;

  // State. The manager reads m_bBroken without the lock.
  bool m_bOpened = false;
  bool m_bConnecting = false;
  bool m_bConnected = false;
  bool m_bCloseCalled = false;
  bool m_bClosing = false;
  bool m_bPeerShutDown = false;
  bool m_bPeerFailed = false;
  std::atomic<bool> m_bBroken = false;
  int m_iReaderPasses = 0;
  uint64_t m_ullLingerEnd = 0;

  // The handshake.
  CIPAddress m_Peer;
  int m_iPeerID = 0;
  CHandShake m_Request;
  std::optional<CHandShake> m_Response;
  std::optional<int32_t> m_ChosenInitialSeq;
  uint64_t m_ullRequestTime = 0;
  uint64_t m_ullConnectEnd = 0;
  bool m_bConnectBlocks = false;
  int m_iConnectError = 0;

  // The path, as measured. Times are in microseconds and rates in packets per second.
  std::unique_ptr<CCC> m_pControl;
  int m_iRoundTrip = 10 * m_iSYNInterval;
  int m_iRoundTripVariance = 5 * m_iSYNInterval;
  int m_iCapacity = 1;
  int m_iDeliveryRate = 16;

  // Sending.
  std::optional<CSndBuffer> m_SendBuffer;
  CSndLossList m_SendLosses;
  int32_t m_iInitialSeq = 0;
  int32_t m_iSentSeq = 0;    // The latest packet sent.
  int32_t m_iPeerAck = 0;    // The first that the peer lacks, by any kind of acknowledgement.
  int32_t m_iBufferSeq = 0;  // The first in the buffer, which only full ones advance.
  int32_t m_iConfirmedAckNumber = 0;
  uint64_t m_ullConfirmTime = 0;
  int m_iPeerWindow = 0;
  int m_iCongestionWindow = 0;
  uint64_t m_ullSendInterval = 0;
  uint64_t m_ullPlannedSendTime = 0;
  uint64_t m_ullTimeOwed = 0;

  // Receiving.
  std::optional<CRcvBuffer> m_ReceiveBuffer;
  CRcvLossList m_ReceiveLosses;
  CACKWindow m_UnconfirmedAcks;
  CPktTimeWindow m_ArrivalTimes;
  int32_t m_iReceivedSeq = 0;   // The latest packet received.
  int32_t m_iOwnAck = 0;        // The first that no full acknowledgement has covered.
  int32_t m_iConfirmedAck = 0;  // The same, as far as the peer has confirmed it.
  int32_t m_iAckNumber = 0;
  uint64_t m_ullExtendedAckTime = 0;

  // Timers.
  uint64_t m_ullNextAckTime = 0;
  int m_iPacketsSinceAck = 0;
  int m_iLightAcks = 1;
  int m_iExpirations = 1;
  uint64_t m_ullHeardTime = 0;
  uint64_t m_ullQuietSince = 0;  // Starts anew with every expiration, too.
  uint64_t m_ullUnacknowledgedSince = 0;

  // Statistics.
  uint64_t m_ullStartTime = 0;
  uint64_t m_ullSampleTime = 0;
  uint64_t m_ullSendingSince = 0;
  Counters m_Total;
  Counters m_AtLastClear;
};

}  // namespace quorin
