// A socket's way from its creation to its close.
#include "udt/manager.h"

#include <cerrno>

#include "runtime/text.h"
#include "udt/multiplexer.h"

namespace quorin {
namespace {

constexpr int kTopSocketID = 1 << 30;

CIPAddress addressFor(const CUDTSocket& socket, const sockaddr* address, int length) {
  if (address == nullptr || length != static_cast<int>(CIPAddress::lengthFor(socket.version))) {
    throw udtError(CUDTException::EINVPARAM);
  }
  return {address, socket.version};
}

}  // namespace

int nextSocketID(int previous, const std::function<bool(int)>& inUse) {
  int id = previous;
  do {
    id = id > 1 ? id - 1 : kTopSocketID;
  } while (inUse(id));
  return id;
}

CUDTUnited::CUDTUnited() : m_iLastID(1 + random31() % kTopSocketID) {}

CUDTUnited& CUDTUnited::instance() {
  static auto& s_UDTUnited = *new CUDTUnited;
  return s_UDTUnited;
}

int CUDTUnited::newSocket(int af, int type, const char* domain, const char* linkType) {
  // Held throughout, so that no socket slips in behind the last cleanup's sweep.
  const std::lock_guard start(m_StartLock);
  if (m_iStarts == 0) startCollector();
  if (type != SOCK_STREAM && type != SOCK_DGRAM) throw udtError(CUDTException::EINVPARAM);

  const auto socket = std::make_shared<CUDTSocket>();
  socket->version = af;
  set_text(socket->texts.m_acDomain, view(domain));
  set_text(socket->texts.m_acLinkType, view(linkType));

  const std::lock_guard lock(m_ControlLock);
  enter(socket, type == SOCK_STREAM ? CHandShake::kStream : CHandShake::kDatagram, COptions());
  return socket->id;
}

void CUDTUnited::enter(const SocketPtr& socket, CHandShake::SocketType type, COptions options) {
  socket->id = m_iLastID = nextSocketID(m_iLastID, [this](int id) {
    return m_OpenSockets.contains(id) || m_ClosedSockets.contains(id) ||
           m_Multiplexers.contains(id);
  });
  socket->engine = std::make_shared<CUDT>(socket->id, type, std::move(options));
  m_OpenSockets.emplace(socket->id, socket);
}

CUDTUnited::SocketPtr CUDTUnited::locate(int id) {
  const std::lock_guard lock(m_ControlLock);
  const auto found = m_OpenSockets.find(id);
  return found != m_OpenSockets.end() ? found->second : nullptr;
}

CUDTUnited::SocketPtr CUDTUnited::require(int id) {
  SocketPtr socket = locate(id);
  if (!socket) throw udtError(CUDTException::EINVSOCK);
  return socket;
}

UDTSockState CUDTUnited::getStatus(int id) {
  const std::lock_guard lock(m_ControlLock);
  if (const auto found = m_OpenSockets.find(id); found != m_OpenSockets.end()) {
    return found->second->engine->isBroken() ? UDTSOCK_BROKEN : found->second->status;
  }
  return m_ClosedSockets.contains(id) ? UDTSOCK_CLOSED : UDTSOCK_ABSENT;
}

UDTSockState CUDTUnited::statusOf(const CUDTSocket& socket) {
  const std::lock_guard lock(m_ControlLock);
  return socket.status;
}

// Another thread may have closed the socket meanwhile, and that is final.
void CUDTUnited::setStatus(CUDTSocket& socket, UDTSockState status) {
  const std::lock_guard lock(m_ControlLock);
  if (socket.status != UDTSOCK_CLOSED) socket.status = status;
}

void CUDTUnited::bind(int id, const sockaddr* address, int length) {
  const SocketPtr socket = require(id);
  const std::lock_guard setup(socket->setupLock);
  if (statusOf(*socket) != UDTSOCK_INIT) throw udtError(CUDTException::EINVOP);
  updateMux(*socket, addressFor(*socket, address, length), std::nullopt);
}

void CUDTUnited::bind(int id, int udpSocket) {
  const SocketPtr socket = require(id);
  const std::lock_guard setup(socket->setupLock);
  if (statusOf(*socket) != UDTSOCK_INIT) throw udtError(CUDTException::EINVOP);
  const auto local = CIPAddress::localAddressOf(udpSocket, socket->version);
  if (!local) throw udtError(CUDTException::EINVPARAM, errno);
  updateMux(*socket, *local, udpSocket);
}

// Opens the socket on the multiplexer that has the port, or on a new one. Port 0 is never shared.
void CUDTUnited::updateMux(CUDTSocket& socket, const CIPAddress& local,
                           std::optional<int> udpSocket) {
  const COptions options = socket.engine->open();
  const std::lock_guard ports(m_PortLock);

  std::shared_ptr<CMultiplexer> multiplexer;
  if (local.port() != 0) {
    const std::lock_guard lock(m_ControlLock);
    for (const auto& entry : m_Multiplexers) {
      if (!multiplexer && entry.second->canBeSharedBy(options, local)) multiplexer = entry.second;
    }
  }
  if (!multiplexer) {
    multiplexer =
        std::make_shared<CMultiplexer>(socket.id, options, socket.texts, local, udpSocket);
  }

  {
    const std::lock_guard lock(m_ControlLock);
    if (socket.status == UDTSOCK_CLOSED) throw udtError(CUDTException::EINVSOCK);
    m_Multiplexers[multiplexer->id] = multiplexer;
    ++multiplexer->users;
    socket.multiplexer = multiplexer;
    socket.self = multiplexer->channel.getSockAddr();
    socket.status = UDTSOCK_OPENED;
  }
  socket.engine->attach(std::move(multiplexer));
}

void CUDTUnited::listen(int id, int backlog) {
  const SocketPtr socket = require(id);
  const std::lock_guard setup(socket->setupLock);
  const UDTSockState status = statusOf(*socket);
  if (status == UDTSOCK_LISTENING) return;
  if (status != UDTSOCK_OPENED) throw udtError(CUDTException::EUNBOUNDSOCK);
  if (socket->engine->options().rendezvous) throw udtError(CUDTException::ERDVNOSERV);
  if (backlog <= 0) throw udtError(CUDTException::EINVPARAM);

  {
    const std::lock_guard lock(m_ControlLock);
    socket->backlog = backlog;
  }
  socket->engine->listen();
  setStatus(*socket, UDTSOCK_LISTENING);
}

CUDTUnited::Arrival CUDTUnited::newConnection(int listenerID, const CIPAddress& peer,
                                              CHandShake& request) noexcept {
  SocketPtr socket;
  try {
    const SocketPtr listener = require(listenerID);
    if (const SocketPtr earlier = locate(peer, {request.socketID, request.initialSeq})) {
      if (!earlier->engine->isBroken()) {
        earlier->engine->answerAgain(request);
        return Arrival::kRepeated;
      }
      const std::lock_guard lock(m_ControlLock);
      retire(earlier);
    }

    socket = admit(*listener, peer, request);
    if (!socket) return Arrival::kRefused;
    socket->engine->open();
    socket->engine->attach(socket->multiplexer);
    socket->engine->connect(peer, request);
    if (enqueue(*listener, *socket)) return Arrival::kQueued;
  } catch (...) {
    // Whatever went wrong, the caller is told so by a rejection.
  }
  if (socket) abortAndRetire(socket);
  return Arrival::kRefused;
}

CUDTUnited::SocketPtr CUDTUnited::locate(const CIPAddress& peer, CUDTSocket::RequestKey request) {
  const std::lock_guard lock(m_ControlLock);
  for (auto [entry, end] = m_Requests.equal_range(request); entry != end; ++entry) {
    const auto found = m_OpenSockets.find(entry->second);
    if (found != m_OpenSockets.end() && found->second->peer.ipcmp(peer)) return found->second;
  }
  return nullptr;
}

// A new socket on the listener's multiplexer, or null when the listener has no room for one.
CUDTUnited::SocketPtr CUDTUnited::admit(CUDTSocket& listener, const CIPAddress& peer,
                                        const CHandShake& request) {
  COptions options = listener.engine->options();
  options.reuseAddress = true;
  options.factory.reset(options.factory->clone());
  if (!options.factory) return nullptr;

  auto socket = std::make_shared<CUDTSocket>();
  socket->version = listener.version;
  socket->listenerID = listener.id;
  socket->request = {request.socketID, request.initialSeq};
  socket->status = UDTSOCK_CONNECTED;
  socket->peer = peer;

  const std::lock_guard lock(m_ControlLock);
  if (listener.status == UDTSOCK_CLOSED || listener.queued.size() >= listener.backlog)
    return nullptr;
  enter(socket, listener.engine->type(), std::move(options));
  socket->multiplexer = listener.multiplexer;
  ++socket->multiplexer->users;
  socket->self = listener.self;
  socket->self.pton(request.peerIP);
  return socket;
}

bool CUDTUnited::enqueue(CUDTSocket& listener, const CUDTSocket& socket) {
  const std::lock_guard lock(m_ControlLock);
  if (listener.status == UDTSOCK_CLOSED || socket.status == UDTSOCK_CLOSED) return false;
  m_Requests.emplace(socket.request, socket.id);
  listener.queued.insert(socket.id);
  listener.acceptSignal.notify_all();
  listener.engine->updateEvents(UDTEPOLL_READ, true);
  return true;
}

int CUDTUnited::accept(int id, sockaddr* address, int* length) {
  if (address != nullptr && length == nullptr) throw udtError(CUDTException::EINVPARAM);
  const SocketPtr listener = require(id);
  const COptions options = listener->engine->options();

  std::unique_lock lock(m_ControlLock);
  if (listener->status != UDTSOCK_LISTENING) throw udtError(CUDTException::ENOLISTEN);
  if (options.rendezvous) throw udtError(CUDTException::ERDVNOSERV);

  const auto closed = [&] {
    return listener->status != UDTSOCK_LISTENING || listener->engine->isBroken();
  };
  if (options.receiveBlocking) {
    listener->acceptSignal.wait(lock, [&] { return closed() || !listener->queued.empty(); });
  }

  SocketPtr socket;
  if (!closed() && !listener->queued.empty()) {
    socket = m_OpenSockets.at(*listener->queued.begin());
    listener->queued.erase(socket->id);
  }
  if (listener->queued.empty()) listener->engine->updateEvents(UDTEPOLL_READ, false);
  if (!socket) {
    throw udtError(options.receiveBlocking ? CUDTException::ENOLISTEN : CUDTException::EASYNCRCV);
  }
  if (address != nullptr) socket->peer.copyTo(address, length);
  return socket->id;
}

void CUDTUnited::connect(int id, const sockaddr* address, int length) {
  const SocketPtr socket = require(id);
  const CIPAddress peer = addressFor(*socket, address, length);
  prepareConnect(*socket, peer);
  try {
    if (socket->engine->connect(peer)) socket->engine->awaitConnection();
  } catch (...) {
    setStatus(*socket, UDTSOCK_OPENED);
    throw;
  }
}

// From here on the status keeps other set-up calls away, so none has to wait out the handshake.
void CUDTUnited::prepareConnect(CUDTSocket& socket, const CIPAddress& peer) {
  const std::lock_guard setup(socket.setupLock);
  if (statusOf(socket) == UDTSOCK_INIT) {
    if (socket.engine->options().rendezvous) throw udtError(CUDTException::ERDVUNBOUND);
    updateMux(socket, CIPAddress(socket.version), std::nullopt);
  }

  const std::lock_guard lock(m_ControlLock);
  if (socket.status == UDTSOCK_CLOSED) throw udtError(CUDTException::EINVSOCK);
  if (socket.status != UDTSOCK_OPENED) throw udtError(CUDTException::ECONNSOCK);
  socket.status = UDTSOCK_CONNECTING;
  socket.peer = peer;
}

void CUDTUnited::connect_complete(int id, const CIPAddress::Words& ownHost) {
  const std::lock_guard lock(m_ControlLock);
  const auto found = m_OpenSockets.find(id);
  if (found == m_OpenSockets.end()) return;
  found->second->self.pton(ownHost);
  found->second->status = UDTSOCK_CONNECTED;
}

void CUDTUnited::close(int id) {
  const SocketPtr socket = require(id);
  if (statusOf(*socket) == UDTSOCK_LISTENING) {
    // The collector retires it a little later. The time comes first, as it reads that once broken.
    if (socket->engine->isBroken()) return;
    std::unique_lock lock(m_ControlLock);
    socket->closeTime = CTimer::getTime();
    lock.unlock();
    socket->engine->stopListening();
    lock.lock();
    socket->acceptSignal.notify_all();
    return;
  }

  const bool finished = socket->engine->close();
  const std::lock_guard lock(m_ControlLock);
  if (socket->status != UDTSOCK_CLOSED) socket->lingering = !finished;
  retire(socket);
}

CIPAddress CUDTUnited::getpeername(int id) {
  if (getStatus(id) != UDTSOCK_CONNECTED) throw udtError(CUDTException::ENOCONN);
  const SocketPtr socket = require(id);
  const std::lock_guard lock(m_ControlLock);
  return socket->peer;
}

CIPAddress CUDTUnited::getsockname(int id) {
  const SocketPtr socket = require(id);
  if (socket->engine->isBroken()) throw udtError(CUDTException::EINVSOCK);
  const std::lock_guard lock(m_ControlLock);
  if (socket->status == UDTSOCK_INIT) throw udtError(CUDTException::ENOCONN);
  return socket->self;
}

}  // namespace quorin
