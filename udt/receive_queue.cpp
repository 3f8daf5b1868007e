#include "udt/receive_queue.h"

#include <algorithm>

#include "udt/common.h"
#include "udt/core.h"
#include "udt/timer.h"

namespace quorin {

CRcvUList::Place CRcvUList::insert(CRoute route, uint64_t now) {
  return m_Nodes.insert(m_Nodes.end(), {std::move(route), now});
}

void CRcvUList::update(Place place, uint64_t now) {
  place->checkTime = now;
  m_Nodes.splice(m_Nodes.end(), m_Nodes, place);
}

void CRendezvousQueue::insert(CRoute connector) {
  m_Connectors.with([&](auto& connectors) { connectors.push_back(std::move(connector)); });
}

void CRendezvousQueue::remove(int id) {
  m_Connectors.with([id](auto& connectors) {
    std::erase_if(connectors, [id](const CRoute& connector) { return connector.id == id; });
  });
}

bool CRendezvousQueue::empty() {
  return m_Connectors.with([](const auto& connectors) { return connectors.empty(); });
}

std::shared_ptr<CUDT> CRendezvousQueue::retrieve(const CIPAddress& peer, int id) {
  return m_Connectors.with([&](const auto& connectors) -> std::shared_ptr<CUDT> {
    for (const CRoute& connector : connectors) {
      if (connector.peer.ipcmp(peer) && (id == 0 || id == connector.id)) return connector.engine;
    }
    return nullptr;
  });
}

void CRendezvousQueue::updateConnStatus() {
  for (const CRoute& connector : m_Connectors.copy()) connector.engine->checkConnectTimers();
}

CRcvQueue::CRcvQueue(CChannel& channel, int payloadSize)
    : m_Channel(channel), m_Units(payloadSize) {}

void CRcvQueue::init() {
  m_Worker = startThread([this] { worker(); });
}

void CRcvQueue::requestStop() {
  m_bStopping = true;
  m_Channel.interrupt();
}

void CRcvQueue::stop() {
  requestStop();
  if (m_Worker.joinable()) m_Worker.join();
  m_Hash.clear();
  m_Sockets = {};
}

bool CRcvQueue::setListener(std::shared_ptr<CUDT> engine) {
  return m_Listener.with([&](auto& listener) {
    if (listener) return false;
    listener = std::move(engine);
    return true;
  });
}

void CRcvQueue::removeListener(const CUDT* engine) {
  m_Listener.with([engine](auto& listener) {
    if (listener.get() == engine) listener.reset();
  });
}

void CRcvQueue::setNewEntry(CRoute route) {
  const int id = route.id;
  m_Hash[id] = m_Sockets.insert(std::move(route), CTimer::getTime());
}

void CRcvQueue::worker() {
  while (!m_bStopping) {
    try {
      if (!isIdle() || m_Channel.awaitDatagram(udt_timing.idle_timer_check)) receiveOne();
      checkQuietSockets();
    } catch (...) {
      // Memory ran out, or a host's congestion control threw. To the connection that is a lost
      // packet; the pause keeps a lasting shortage from costing a core as well.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

// A connection is idle for most of its day, and every wake-up costs a phone some of its battery.
bool CRcvQueue::isIdle() {
  return CTimer::getTime() - m_ullLastArrival >= ticks(udt_timing.idle_timer_check) &&
         m_Connectors.empty();
}

void CRcvQueue::receiveOne() {
  if (!m_pUnit) m_pUnit = m_Units.getNextAvailUnit();
  CIPAddress from;
  const auto packet = m_Channel.recvfrom(from, m_pUnit->storage,
                                         [this](const CIPAddress& peer) { return isPeer(peer); });
  if (!packet) return;
  m_ullLastArrival = CTimer::getTime();
  m_pUnit->packet = *packet;
  dispatch(from);
}

void CRcvQueue::dispatch(const CIPAddress& from) {
  // The framing flag makes an ID negative. That is how the second copy of a handshake is dropped.
  const int id = m_pUnit->packet.getDestination();
  if (id < 0) return;

  if (const auto found = m_Hash.find(id); found != m_Hash.end()) {
    const auto place = found->second;
    if (place->route.peer.ipcmp(from) && place->route.engine->processPacket(m_pUnit)) {
      m_Sockets.update(place, CTimer::getTime());
    }
  } else if (const auto listener = id == 0 ? m_Listener.copy() : nullptr) {
    listener->listen(from, m_pUnit->packet);
  } else if (const auto connector = m_Connectors.retrieve(from, id)) {
    connector->connect(m_pUnit->packet);
  }
}

void CRcvQueue::checkQuietSockets() {
  const uint64_t now = CTimer::getTime();
  const uint64_t interval = ticks(udt_timing.timer_check);

  for (auto oldest = m_Sockets.begin();
       oldest != m_Sockets.end() && oldest->checkTime + interval <= now;
       oldest = m_Sockets.begin()) {
    m_Sockets.update(oldest, now);
    if (!oldest->route.engine->checkTimers()) {
      m_Hash.erase(oldest->route.id);
      m_Sockets.remove(oldest);
    }
  }

  if (now >= m_ullNextConnectorCheck) {
    m_ullNextConnectorCheck = now + interval;
    m_Connectors.updateConnStatus();
  }
}

// Anyone may be a listener's peer. Otherwise a stranger must not change how datagrams are read.
bool CRcvQueue::isPeer(const CIPAddress& address) {
  return m_Listener.copy() || m_Connectors.retrieve(address, 0) ||
         std::any_of(m_Sockets.begin(), m_Sockets.end(),
                     [&](const CRcvUList::Node& node) { return node.route.peer.ipcmp(address); });
}

}  // namespace quorin
