// Starting and stopping the transport, and the thread that clears away what has been closed.
//
// A closed socket stays known, and keeps its port, for a while: its ID reports "closed" rather than
// "absent", and a socket that lingers can finish. No engine is called under the control lock.
#include "udt/manager.h"
#include "udt/multiplexer.h"

namespace quorin {

void CUDTUnited::startup() {
  const std::lock_guard start(m_StartLock);
  if (m_iStarts == 0) {
    startCollector();
  } else {
    ++m_iStarts;
  }
}

void CUDTUnited::startCollector() {
  m_bStopCollector = false;
  m_Collector = startThread([this] { garbageCollect(); });
  m_iStarts = 1;
}

void CUDTUnited::cleanup() {
  const std::lock_guard start(m_StartLock);

  // One too many is not counted, or a later pair would end the transport under another user.
  if (m_iStarts == 0 || --m_iStarts > 0) return;
  m_bStopCollector = true;
  m_CollectorTimer.interrupt();
  m_Collector.join();

  // A listener may admit one more socket while the first round is under way.
  for (auto open = snapshot(m_OpenSockets); !open.empty(); open = snapshot(m_OpenSockets)) {
    for (const SocketPtr& socket : open) abortAndRetire(socket);
  }
  for (removeClosedSockets(0); !snapshot(m_ClosedSockets).empty(); removeClosedSockets(0)) {
    CTimer::waitForEvent();
  }
}

void CUDTUnited::garbageCollect() {
  while (!m_bStopCollector) {
    try {
      checkBrokenSockets();
      removeClosedSockets(ticks(udt_timing.closed_socket_stay));
    } catch (const std::bad_alloc&) {
      // The next pass finds the same work.
    }
    m_CollectorTimer.sleepto(CTimer::getTime() + ticks(udt_timing.collector_period));
  }
}

void CUDTUnited::checkBrokenSockets() {
  for (const SocketPtr& socket : snapshot(m_OpenSockets)) {
    if (!socket->engine->isBroken() || socket->engine->awaitsReader()) continue;
    const std::lock_guard lock(m_ControlLock);
    if (socket->status != UDTSOCK_LISTENING ||
        CTimer::getTime() - socket->closeTime >= ticks(udt_timing.closed_listener_stay)) {
      retire(socket);
    }
  }
}

void CUDTUnited::retire(const SocketPtr& socket) {
  if (socket->status == UDTSOCK_CLOSED) return;
  socket->status = UDTSOCK_CLOSED;
  socket->closeTime = CTimer::getTime();
  m_ClosedSockets.insert(m_OpenSockets.extract(socket->id));

  for (const SocketTable* table : {&m_OpenSockets, &m_ClosedSockets}) {
    const auto listener = table->find(socket->listenerID);
    if (listener != table->end()) listener->second->queued.erase(socket->id);
  }
  socket->acceptSignal.notify_all();
  CTimer::triggerEvent();
}

void CUDTUnited::abortAndRetire(const SocketPtr& socket) {
  socket->engine->abort();
  const std::lock_guard lock(m_ControlLock);
  retire(socket);
}

// Removes those that have been closed for `stay` microseconds.
void CUDTUnited::removeClosedSockets(uint64_t stay) {
  std::vector<SocketPtr> due;
  for (const SocketPtr& socket : snapshot(m_ClosedSockets)) {
    std::unique_lock lock(m_ControlLock);
    if (socket->lingering) {
      lock.unlock();
      if (!socket->engine->close()) continue;
      lock.lock();
      socket->lingering = false;
      socket->closeTime = CTimer::getTime();
    }
    if (CTimer::getTime() - socket->closeTime >= stay) due.push_back(socket);
  }
  if (due.empty()) return;

  std::vector<std::shared_ptr<CMultiplexer>> unused;
  unused.reserve(due.size());
  for (const SocketPtr& socket : due) abortWithQueue(socket);

  const std::lock_guard ports(m_PortLock);
  for (const SocketPtr& socket : due) {
    if (auto multiplexer = removeSocket(*socket)) unused.push_back(std::move(multiplexer));
  }

  // All are told first, so that their last waits run side by side.
  for (const auto& multiplexer : unused) multiplexer->receiveQueue.requestStop();
  for (const auto& multiplexer : unused) multiplexer->close();
}

// A listener takes with it the connections that nobody has accepted.
void CUDTUnited::abortWithQueue(const SocketPtr& socket) {
  socket->engine->abort();
  std::unique_lock lock(m_ControlLock);
  while (!socket->queued.empty()) {
    const SocketPtr waiting = m_OpenSockets.at(*socket->queued.begin());
    lock.unlock();
    abortAndRetire(waiting);
    lock.lock();
  }
}

// Returns the socket's multiplexer if this was its last user.
std::shared_ptr<CMultiplexer> CUDTUnited::removeSocket(const CUDTSocket& socket) {
  const std::lock_guard lock(m_ControlLock);
  m_ClosedSockets.erase(socket.id);
  for (auto [entry, end] = m_Requests.equal_range(socket.request); entry != end;) {
    entry = entry->second == socket.id ? m_Requests.erase(entry) : std::next(entry);
  }
  if (!socket.multiplexer || --socket.multiplexer->users > 0) return nullptr;
  m_Multiplexers.erase(socket.multiplexer->id);
  return socket.multiplexer;
}

std::vector<CUDTUnited::SocketPtr> CUDTUnited::snapshot(const SocketTable& table) {
  const std::lock_guard lock(m_ControlLock);
  std::vector<SocketPtr> sockets;
  sockets.reserve(table.size());
  for (const auto& entry : table) sockets.push_back(entry.second);
  return sockets;
}

}  // namespace quorin
