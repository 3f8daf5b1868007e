#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/descriptor.h"
#include "udt/address.h"
#include "udt/framing.h"

namespace quorin {

// The texts that steer the relay framing.
struct CLinkTexts {
  DomainBlock m_acDomain = {};
  char m_acLinkType[16] = {};
};

// One UDP socket, which sends and receives packets in the form that its peer speaks. Any thread may
// send; one receives.
class CChannel {
 public:
  // Whether a handshake from this address may tell the channel its peer's form.
  using PeerTest = std::function<bool(const CIPAddress&)>;

  CChannel(int version, const CLinkTexts& texts) : m_iVersion(version), m_Texts(texts) {}

  // These sizes are for the next open.
  void setSndBufSize(int bytes) { m_iSendBufferBytes = bytes; }
  void setRcvBufSize(int bytes) { m_iReceiveBufferBytes = bytes; }

  void open(const CIPAddress& local);
  void open(Descriptor udpSocket);
  void close();

  const CIPAddress& getSockAddr() const { return m_LocalAddress; }

  // The size of the last datagram sent, or -1.
  int sendto(const CIPAddress& to, const CPacket& packet) const;

  // Tells whether a datagram came within `limit`. After interrupt() it never waits again.
  bool awaitDatagram(std::chrono::microseconds limit) const;
  void interrupt() const;

  // Waits 10 ms at most. The packet's payload lies in `storage`.
  std::optional<CPacket> recvfrom(CIPAddress& from, std::span<char> storage,
                                  const PeerTest& isPeer);

 private:
  void setUDPSockOpt() const;
  int sendAs(Form form, bool marked, const CIPAddress& to, const CPacket& packet) const;
  int sendDatagram(const CIPAddress& to, std::string_view datagram) const;

  const int m_iVersion;
  const CLinkTexts m_Texts;
  int m_iSendBufferBytes = 65536;
  int m_iReceiveBufferBytes = 65536;
  Descriptor m_Socket;
  std::array<Descriptor, 2> m_Interruption;  // Shutting the first down makes the second readable.
  CIPAddress m_LocalAddress;
  std::atomic<Form> servertype = Form::kFramed;
};

}  // namespace quorin
