#include "udt/channel.h"

#include <poll.h>
#include <sys/time.h>

#include <cerrno>
#include <thread>

#include "runtime/platform.h"
#include "runtime/text.h"
#include "udt/common.h"

namespace quorin {
namespace {

constexpr std::chrono::microseconds kReceiveTimeout{10000};

void setBufferSize(int descriptor, int option, int bytes) {
  // Some systems refuse a size above their limit, where others cut it down.
  constexpr int kModestSize = 64000;
  if (setsockopt(descriptor, SOL_SOCKET, option, &bytes, sizeof bytes) != 0) {
    setsockopt(descriptor, SOL_SOCKET, option, &kModestSize, sizeof kModestSize);
  }
}

}  // namespace

void CChannel::open(const CIPAddress& local) {
  Descriptor socket = open_socket(m_iVersion, SOCK_DGRAM);
  if (!socket) throw udtError(CUDTException::ECONNSETUP, errno);
  if (::bind(socket.get(), local.get(), local.length()) != 0) {
    throw udtError(CUDTException::ESOCKFAIL, errno);
  }
  open(std::move(socket));
}

void CChannel::open(Descriptor udpSocket) {
  m_Socket = std::move(udpSocket);
  setUDPSockOpt();
  const auto local = CIPAddress::localAddressOf(m_Socket.get(), m_iVersion);
  if (!local) throw udtError(CUDTException::ESOCKFAIL, errno);
  m_LocalAddress = *local;

  m_Interruption = open_socket_pair();
  if (!m_Interruption[0]) throw udtError(CUDTException::ECONNSETUP, errno);
}

void CChannel::close() {
  m_Socket.reset();
  m_Interruption = {};
}

void CChannel::setUDPSockOpt() const {
  setBufferSize(m_Socket.get(), SO_RCVBUF, m_iReceiveBufferBytes);
  setBufferSize(m_Socket.get(), SO_SNDBUF, m_iSendBufferBytes);

  // A host's own socket may come non-blocking, on which the receive worker would spin.
  const timeval timeout = {.tv_sec = 0, .tv_usec = kReceiveTimeout.count()};
  if (setsockopt(m_Socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
      !set_blocking(m_Socket.get(), true)) {
    throw udtError(CUDTException::ESOCKFAIL, errno);
  }
}

int CChannel::sendto(const CIPAddress& to, const CPacket& packet) const {
  const bool marked = packet.m_iMark == 1;
  if (text_of(m_Texts.m_acLinkType) == "qcs") {
    if (packet.getLength() == CHandShake::m_iContentSize) sendDatagram(to, kTagDatagram);
    return sendAs(Form::kFramed, marked, to, packet);
  }
  if (packet.getFlag() == 1 && packet.getType() == CPacket::kHandshake) {
    // Nobody knows yet who listens: a direct peer reads the first copy, a relay the second.
    sendAs(Form::kPlain, false, to, packet);
    return sendAs(Form::kFramed, false, to, packet);
  }
  return sendAs(servertype, marked, to, packet);
}

int CChannel::sendAs(Form form, bool marked, const CIPAddress& to, const CPacket& packet) const {
  DatagramBuffer buffer;
  const std::string_view datagram =
      encodeDatagram(packet, form, marked, m_Texts.m_acDomain, buffer);
  return datagram.empty() ? -1 : sendDatagram(to, datagram);
}

int CChannel::sendDatagram(const CIPAddress& to, std::string_view datagram) const {
  return static_cast<int>(send_without_signal(m_Socket.get(), datagram, to.get(), to.length()));
}

bool CChannel::awaitDatagram(std::chrono::microseconds limit) const {
  pollfd watched[] = {{.fd = m_Socket.get(), .events = POLLIN},
                      {.fd = m_Interruption[1].get(), .events = POLLIN}};
  return ::poll(watched, 2, static_cast<int>(limit.count() / 1000)) > 0 && watched[0].revents != 0;
}

void CChannel::interrupt() const {
  if (m_Interruption[0]) ::shutdown(m_Interruption[0].get(), SHUT_WR);
}

std::optional<CPacket> CChannel::recvfrom(CIPAddress& from, std::span<char> storage,
                                          const PeerTest& isPeer) {
  // The extra byte tells a datagram that is too long from one that just fits.
  char buffer[kMaxDatagramSize + 1];
  from = CIPAddress(m_iVersion);
  socklen_t fromLength = from.length();
  const ssize_t size =
      ::recvfrom(m_Socket.get(), buffer, sizeof buffer, 0, from.get(), &fromLength);
  if (size < 0 && errno != EAGAIN && errno != EINTR) {
    // A socket that the system has taken away fails at once, and for good.
    std::this_thread::sleep_for(kReceiveTimeout);
  }
  if (size <= 0) return std::nullopt;

  const std::string_view datagram(buffer, size);
  const Form known = servertype;
  const std::optional<Form> form = formOfDatagram(datagram, known);
  if (!form) return std::nullopt;
  if (*form != known && isPeer(from)) servertype = *form;
  return decodeDatagram(datagram, *form, storage);
}

}  // namespace quorin
