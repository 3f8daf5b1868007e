#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>

namespace quorin {

// One epoll ID: what it watches, and what of that is ready.
struct CEPollDesc {
  struct Interest {
    std::set<int> watched;
    std::set<int> ready;
  };

  Interest read;
  Interest write;
  Interest error;
  std::set<int> systemSockets;
};

// The readiness registry. Sockets report their changes to it, so a wait need not ask any of them.
// It takes no lock but its own, and may be called under any other.
class CEPoll {
 public:
  // The epoll IDs that watch one socket. The socket owns them and the registry's lock guards them.
  using Watchers = std::set<int>;

  int create();
  void release(int eid);

  void add_usock(int eid, int u, Watchers& watchers, const int* events);

  // `watchers` is null for a socket that is gone.
  void remove_usock(int eid, int u, Watchers* watchers);

  // Reports a last error for a socket that closes, and forgets all else about it.
  void retire_usock(int u, Watchers& watchers);

  void add_ssock(int eid, int s);
  void remove_ssock(int eid, int s);

  int wait(int eid, std::set<int>* readfds, std::set<int>* writefds, int64_t msTimeOut,
           std::set<int>* lrfds, std::set<int>* lwfds);

  void update_events(int u, Watchers& watchers, int events, bool enable);

 private:
  CEPollDesc& find(int eid);

  std::mutex m_Lock;
  std::map<int, CEPollDesc> m_Entries;  // Under m_Lock, like the last ID.
  int m_iLastID = 0;
};

// Whether a wait that began at `start` is over. A negative limit is none.
bool hasTimedOut(uint64_t start, int64_t milliseconds);

}  // namespace quorin
