// The socket manager: the table of sockets, their multiplexers, and the collector that retires
// both.
//
// Threads: the collector, and a send and a receive worker for each multiplexer.
//
// Locks, outermost first:
//   1. the manager's start lock
//   2. a socket's set-up lock
//   3. the manager's port lock, under which workers are joined; they take none of these three
//   4. an engine's send or receive call lock
//   5. an engine's lock
//   6. the manager's control lock
//   7. the epoll lock, a send schedule's lock (and under it its timer's), and the locks of the
//      listener, the connectors, the units and the cache
//
// Whoever uses a socket holds a share of it, so closing frees nothing under a running call.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "udt/cache.h"
#include "udt/channel.h"
#include "udt/core.h"
#include "udt/epoll.h"

namespace quorin {

struct CUDTSocket {
  // A caller's socket ID and initial sequence number, which tell a repeated request from a new one.
  using RequestKey = std::pair<int, int32_t>;

  // Fixed before the socket enters the table.
  int id = 0;
  int version = AF_INET;
  CLinkTexts texts;
  std::shared_ptr<CUDT> engine;
  int listenerID = 0;  // With the request, only for an accepted socket.
  RequestKey request;

  // One bind, listen or start of a connect at a time.
  std::mutex setupLock;

  // Under the manager's control lock.
  UDTSockState status = UDTSOCK_INIT;
  uint64_t closeTime = 0;
  bool lingering = false;
  CIPAddress self;
  CIPAddress peer;
  std::shared_ptr<CMultiplexer> multiplexer;
  size_t backlog = 0;
  std::set<int> queued;  // Connected, and not yet accepted.
  std::condition_variable acceptSignal;
};

// Socket IDs count down from a random start. After 1 they go on at the top, past those in use.
int nextSocketID(int previous, const std::function<bool(int)>& inUse);

// Its operations fail by CUDTException.
class CUDTUnited {
 public:
  using SocketPtr = std::shared_ptr<CUDTSocket>;
  enum class Arrival { kRefused = -1, kRepeated = 0, kQueued = 1 };

  // It is never destroyed, since a host may exit while the workers run.
  static CUDTUnited& instance();

  CEPoll& epoll() { return m_EPoll; }
  CCache<CInfoBlock>& cache() { return m_Cache; }

  // manager.cpp
  int newSocket(int af, int type, const char* domain, const char* linkType);
  void bind(int id, const sockaddr* address, int length);
  void bind(int id, int udpSocket);
  void listen(int id, int backlog);
  int accept(int id, sockaddr* address, int* length);
  void connect(int id, const sockaddr* address, int length);
  void close(int id);
  CIPAddress getpeername(int id);
  CIPAddress getsockname(int id);
  UDTSockState getStatus(int id);

  // For a socket that is closed or unknown, the first gives null and the second fails.
  SocketPtr locate(int id);
  std::shared_ptr<CUDT> lookup(int id) { return require(id)->engine; }

  // For the engines. A repeated request is turned into its answer.
  Arrival newConnection(int listenerID, const CIPAddress& peer, CHandShake& request) noexcept;
  void connect_complete(int id, const CIPAddress::Words& ownHost);

  // manager_select.cpp
  int select(std::set<int>* readfds, std::set<int>* writefds, std::set<int>* exceptfds,
             const timeval* timeout);
  int selectEx(const std::vector<int>& fds, std::vector<int>* readfds, std::vector<int>* writefds,
               std::vector<int>* exceptfds, int64_t msTimeOut);
  void epoll_add_usock(int eid, int id, const int* events);
  void epoll_remove_usock(int eid, int id);

  // manager_collector.cpp
  void startup();
  void cleanup();

 private:
  using SocketTable = std::map<int, SocketPtr>;

  CUDTUnited();

  SocketPtr require(int id);
  UDTSockState statusOf(const CUDTSocket& socket);
  void setStatus(CUDTSocket& socket, UDTSockState status);
  void updateMux(CUDTSocket& socket, const CIPAddress& local, std::optional<int> udpSocket);
  void prepareConnect(CUDTSocket& socket, const CIPAddress& peer);
  SocketPtr locate(const CIPAddress& peer, CUDTSocket::RequestKey request);
  SocketPtr admit(CUDTSocket& listener, const CIPAddress& peer, const CHandShake& request);
  bool enqueue(CUDTSocket& listener, const CUDTSocket& socket);

  bool hasQueued(const CUDTSocket& socket);
  bool isSelectable(const CUDTSocket& socket, int event);

  void startCollector();
  void garbageCollect();
  void checkBrokenSockets();
  void removeClosedSockets(uint64_t stay);
  void abortWithQueue(const SocketPtr& socket);
  std::shared_ptr<CMultiplexer> removeSocket(const CUDTSocket& socket);
  void abortAndRetire(const SocketPtr& socket);
  std::vector<SocketPtr> snapshot(const SocketTable& table);

  // These expect the control lock to be held.
  void enter(const SocketPtr& socket, CHandShake::SocketType type, COptions options);
  void retire(const SocketPtr& socket);

  std::mutex m_StartLock;
  int m_iStarts = 0;  // Under m_StartLock, like the thread.
  std::thread m_Collector;
  std::atomic<bool> m_bStopCollector = false;
  CTimer m_CollectorTimer;

  // Keeps a bind from meeting a port that is out of the table but not yet free.
  std::mutex m_PortLock;

  std::mutex m_ControlLock;
  int m_iLastID;  // Under m_ControlLock, like the four tables.
  SocketTable m_OpenSockets;
  SocketTable m_ClosedSockets;
  std::multimap<CUDTSocket::RequestKey, int> m_Requests;
  std::map<int, std::shared_ptr<CMultiplexer>> m_Multiplexers;

  CCache<CInfoBlock> m_Cache{1024};
  CEPoll m_EPoll;
};

}  // namespace quorin
