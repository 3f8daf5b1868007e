// Waiting for several sockets at once.
#include <array>
#include <cerrno>

#include "udt/manager.h"

namespace quorin {
namespace {

// One of the three sets of a select.
struct Selection {
  std::set<int>* given;
  int event;
  std::vector<CUDTUnited::SocketPtr> polled;
  std::set<int> ready;
};

}  // namespace

bool CUDTUnited::hasQueued(const CUDTSocket& socket) {
  const std::lock_guard lock(m_ControlLock);
  return socket.status == UDTSOCK_LISTENING && !socket.queued.empty();
}

// A socket on which the call would fail at once counts as ready too.
bool CUDTUnited::isSelectable(const CUDTSocket& socket, int event) {
  const CUDT::Readiness engine = socket.engine->readiness();
  const UDTSockState status = statusOf(socket);
  const bool wouldFail = engine.broken || !engine.connected;
  if (status == UDTSOCK_CLOSED) return true;
  if (event == UDTEPOLL_WRITE) return engine.writable || wouldFail;
  return status == UDTSOCK_LISTENING ? hasQueued(socket) : engine.readable || wouldFail;
}

int CUDTUnited::select(std::set<int>* readfds, std::set<int>* writefds, std::set<int>* exceptfds,
                       const timeval* timeout) {
  const uint64_t start = CTimer::getTime();
  const uint64_t limit = timeout != nullptr
                             ? static_cast<uint64_t>(timeout->tv_sec) * 1000000 + timeout->tv_usec
                             : CTimer::kNever;

  std::array<Selection, 3> selections = {
      {{readfds, UDTEPOLL_READ}, {writefds, UDTEPOLL_WRITE}, {exceptfds, UDTEPOLL_ERROR}}};
  for (Selection& selection : selections) {
    if (selection.given == nullptr) continue;
    for (const int id : *selection.given) {
      if (getStatus(id) == UDTSOCK_BROKEN) {
        selection.ready.insert(id);
      } else if (SocketPtr socket = require(id); selection.event != UDTEPOLL_ERROR) {
        selection.polled.push_back(std::move(socket));
      }
    }
  }

  size_t count = 0;
  for (;; CTimer::waitForEvent()) {
    for (Selection& selection : selections) {
      for (const SocketPtr& socket : selection.polled) {
        if (isSelectable(*socket, selection.event)) selection.ready.insert(socket->id);
      }
      count += selection.ready.size();
    }
    if (count > 0 || CTimer::getTime() - start >= limit) break;
  }

  for (Selection& selection : selections) {
    if (selection.given != nullptr) *selection.given = std::move(selection.ready);
  }
  return static_cast<int>(count);
}

int CUDTUnited::selectEx(const std::vector<int>& fds, std::vector<int>* readfds,
                         std::vector<int>* writefds, std::vector<int>* exceptfds,
                         int64_t msTimeOut) {
  for (std::vector<int>* result : {readfds, writefds, exceptfds}) {
    if (result != nullptr) result->clear();
  }

  int count = 0;
  const auto report = [&count](std::vector<int>* result, int id) {
    if (result == nullptr) return;
    result->push_back(id);
    ++count;
  };
  for (const uint64_t start = CTimer::getTime();; CTimer::waitForEvent()) {
    for (const int id : fds) {
      const SocketPtr socket = locate(id);
      if (!socket || socket->engine->isBroken()) {
        report(exceptfds, id);
        continue;
      }
      const CUDT::Readiness engine = socket->engine->readiness();
      if (engine.readable || hasQueued(*socket)) report(readfds, id);
      if (engine.writable) report(writefds, id);
    }
    if (count > 0 || hasTimedOut(start, msTimeOut)) return count;
  }
}

void CUDTUnited::epoll_add_usock(int eid, int id, const int* events) {
  const SocketPtr socket = locate(id);
  if (!socket) throw udtError(CUDTException::EINVSOCK, errno);
  socket->engine->addEPoll(eid, events);

  // Callers that arrived before the listener was watched would otherwise go unnoticed.
  const std::lock_guard lock(m_ControlLock);
  if (!socket->queued.empty()) socket->engine->updateEvents(UDTEPOLL_READ, true);
}

void CUDTUnited::epoll_remove_usock(int eid, int id) {
  if (const SocketPtr socket = locate(id)) {
    socket->engine->removeEPoll(eid);
  } else {
    m_EPoll.remove_usock(eid, id, nullptr);
  }
}

}  // namespace quorin
