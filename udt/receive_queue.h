// The receiving half of a multiplexer: the thread that reads datagrams, hands each to its socket
// and runs the sockets' timers.
//
// Every handshake is processed on that thread, also for a connect that blocks. So a socket is in
// the hash before the datagram that follows its handshake is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/guarded.h"
#include "udt/channel.h"
#include "udt/units.h"

namespace quorin {

class CUDT;

// A socket, and the only address that it takes packets from.
struct CRoute {
  int id;
  CIPAddress peer;
  std::shared_ptr<CUDT> engine;
};

// The connected sockets, beginning with the one whose timers were checked longest ago.
class CRcvUList {
 public:
  struct Node {
    CRoute route;
    uint64_t checkTime;
  };
  using Place = std::list<Node>::iterator;

  Place insert(CRoute route, uint64_t now);
  void update(Place place, uint64_t now);
  void remove(Place place) { m_Nodes.erase(place); }

  Place begin() { return m_Nodes.begin(); }
  Place end() { return m_Nodes.end(); }

 private:
  std::list<Node> m_Nodes;
};

// From a socket's ID to its place in that list.
using CHash = std::unordered_map<int, CRcvUList::Place>;

// The sockets that are connecting.
class CRendezvousQueue {
 public:
  void insert(CRoute connector);
  void remove(int id);
  bool empty();

  // The first that calls `peer` and has this ID; 0 stands for any.
  std::shared_ptr<CUDT> retrieve(const CIPAddress& peer, int id);

  // Lets each repeat its request or give up.
  void updateConnStatus();

 private:
  Guarded<std::vector<CRoute>> m_Connectors;
};

class CRcvQueue {
 public:
  CRcvQueue(CChannel& channel, int payloadSize);
  CRcvQueue(const CRcvQueue&) = delete;
  CRcvQueue& operator=(const CRcvQueue&) = delete;
  ~CRcvQueue() { stop(); }

  void init();

  // The worker notices within 10 ms. stop() waits for it, and lets go of every socket.
  void requestStop();
  void stop();

  // False when there is a listener already.
  bool setListener(std::shared_ptr<CUDT> engine);
  void removeListener(const CUDT* engine);

  void registerConnector(CRoute connector) { m_Connectors.insert(std::move(connector)); }
  void removeConnector(int id) { m_Connectors.remove(id); }

  // For the worker's own thread only.
  void setNewEntry(CRoute route);

  CUnitQueue& units() { return m_Units; }

 private:
  void worker();
  bool isIdle();
  void receiveOne();
  void dispatch(const CIPAddress& from);
  void checkQuietSockets();
  bool isPeer(const CIPAddress& address);

  CChannel& m_Channel;
  CUnitQueue m_Units;
  CRendezvousQueue m_Connectors;
  Guarded<std::shared_ptr<CUDT>> m_Listener;

  // The worker's own.
  CRcvUList m_Sockets;
  CHash m_Hash;
  UnitPtr m_pUnit;
  uint64_t m_ullLastArrival = 0;
  uint64_t m_ullNextConnectorCheck = 0;

  std::atomic<bool> m_bStopping = false;
  std::thread m_Worker;
};

}  // namespace quorin
