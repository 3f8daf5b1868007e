// Pluggable congestion control. Derive from CCC or CUDTCC and, before connecting or listening:
//
//   CCCFactory<MyControl> factory;
//   UDT::setsockopt(u, 0, UDTOPT_CONGESTION_CONTROL, &factory, sizeof factory);
#ifndef QUORIN_UDT_CONGESTION_HPP
#define QUORIN_UDT_CONGESTION_HPP

#include <cstdint>
#include <vector>

#include <quorin/export.h>
#include <quorin/udt.h>
#include <quorin/udt_packet.hpp>

// One object steers one connection by setting m_dSendPeriod and m_dWindow. The transport's threads
// call it, one at a time and with the connection locked: a callback must not block, and of the
// transport it may use only the members of this class. Times are in microseconds and rates in
// packets per second.
class QUORIN_API CCC {
 public:
  CCC() = default;
  CCC(const CCC&) = delete;
  CCC& operator=(const CCC&) = delete;
  virtual ~CCC();

  virtual void init() {}
  virtual void close() {}

  // Everything before `ack` has arrived.
  virtual void onACK(int32_t /*ack*/) {}

  // An entry with its top bit set opens a range, which the next entry ends.
  virtual void onLoss(const int32_t* /*losslist*/, int /*size*/) {}

  virtual void onTimeout() {}
  virtual void onPacketSent(const CPacket* /*packet*/) {}
  virtual void onPacketReceived(const CPacket* /*packet*/) {}
  virtual void onCustomMessage(const CPacket* /*packet*/) {}

  // Acknowledge at this period (10 ms at most), and also after so many packets.
  void setACKTimer(int period);
  void setACKInterval(int packets) { m_iAckInterval = packets; }

  // Replaces the retransmission time-out that the connection works out for itself.
  void setRTO(int usec);

  // Sends the peer a packet, usually of the type CPacket::kUserDefined.
  void sendCustomMsg(CPacket& packet) const;

  // The connection's statistics, valid until the next call; null when it is not connected.
  const CPerfMon* getPerfInfo();

  void setUserParam(const char* bytes, int size);

  // What the connection tells its control.
  void setSocket(int id) { m_iSocket = id; }
  void setMSS(int bytes) { m_iSegmentSize = bytes; }
  void setMaxCWndSize(int packets) { m_dMaxWindow = packets; }
  void setSndCurrSeqNo(int32_t sequence) { m_iCurrentSeq = sequence; }
  void setRcvRate(int rate) { m_iReceiveRate = rate; }
  void setRTT(int usec) { m_iRoundTrip = usec; }
  void setBandwidth(int rate) { m_iCapacity = rate; }

  // What it reads back.
  double getSendPeriod() const { return m_dSendPeriod; }
  double getWindow() const { return m_dWindow; }
  int getACKTimer() const { return m_iAckPeriod; }
  int getACKInterval() const { return m_iAckInterval; }
  bool hasRTO() const { return m_bHasTimeout; }
  int getRTO() const { return m_iTimeout; }

 protected:
  static constexpr int m_iSYNInterval = 10000;

  double m_dSendPeriod = 1.0;  // Between two packets.
  double m_dWindow = 16.0;     // Packets that may be in flight.

  int m_iCapacity = 0;
  double m_dMaxWindow = 0;
  int m_iSegmentSize = 0;
  int32_t m_iCurrentSeq = 0;
  int m_iReceiveRate = 0;
  int m_iRoundTrip = 0;
  std::vector<char> m_UserParam;
  int m_iSocket = 0;

 private:
  int m_iAckPeriod = 0;
  int m_iAckInterval = 0;
  bool m_bHasTimeout = false;
  int m_iTimeout = -1;
  CPerfMon m_Statistics = {};
};

// The default: a slow start by window, then a rate that rises toward the link's capacity and falls
// by a ninth on loss.
class QUORIN_API CUDTCC : public CCC {
 public:
  void init() override;
  void onACK(int32_t ack) override;
  void onLoss(const int32_t* losslist, int size) override;
  void onTimeout() override;

 private:
  double roundTime() const;
  void increaseRate();
  void decreaseRate();

  int m_iControlInterval = 0;
  uint64_t m_ullLastControlTime = 0;
  bool m_bInSlowStart = true;
  int32_t m_iAcknowledged = 0;
  bool m_bSawLoss = false;
  int32_t m_iDecreaseSeq = 0;
  double m_dPeriodBeforeDecrease = 1.0;
  int m_iReports = 0;
  int m_iReportsPerDecrease = 1;
  int m_iAverageReports = 0;
  int m_iDecreases = 0;
};

// The transport owns what either function returns.
class QUORIN_API CCCVirtualFactory {
 public:
  virtual ~CCCVirtualFactory();
  virtual CCC* create() const = 0;
  virtual CCCVirtualFactory* clone() const = 0;
};

template <class Control>
class CCCFactory : public CCCVirtualFactory {
 public:
  CCC* create() const override { return new Control; }
  CCCVirtualFactory* clone() const override { return new CCCFactory; }
};

#endif
