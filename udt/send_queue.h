// The sending half of a multiplexer: which socket sends when, and the thread that does it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "udt/channel.h"
#include "udt/timer.h"

namespace quorin {

class CUDT;

// The sockets that have something to send, in the order of their next send time.
class CSndUList {
 public:
  static constexpr uint64_t kAtOnce = 1;

  // The timer is interrupted whenever a socket becomes the earliest.
  explicit CSndUList(CTimer& timer) : m_Timer(timer) {}

  // Schedules the socket for `time`, in place of any time it had.
  void insert(uint64_t time, std::shared_ptr<CUDT> engine);

  // Schedules the socket at once. One that waits for its turn keeps it, unless `reschedule`.
  void update(std::shared_ptr<CUDT> engine, bool reschedule);

  void remove(const CUDT* engine);

  // Takes the earliest socket out, if its time has come.
  std::shared_ptr<CUDT> pop(uint64_t now);

  // CTimer::kNever when there is none.
  uint64_t getNextProcTime();

 private:
  using Schedule = std::multimap<uint64_t, std::shared_ptr<CUDT>>;

  void insert_(uint64_t time, std::shared_ptr<CUDT> engine);
  void remove_(const CUDT* engine);

  CTimer& m_Timer;
  std::mutex m_ListLock;
  Schedule m_Schedule;  // Under m_ListLock, like the places.
  std::unordered_map<const CUDT*, Schedule::iterator> m_Places;
};

class CSndQueue {
 public:
  CSndQueue(const CChannel& channel, CTimer& timer);
  CSndQueue(const CSndQueue&) = delete;
  CSndQueue& operator=(const CSndQueue&) = delete;
  ~CSndQueue() { stop(); }

  void init();
  void stop();

  CSndUList& schedule() { return m_Schedule; }

  // Sends at once, past the schedule.
  void sendto(const CIPAddress& to, const CPacket& packet) const { m_Channel.sendto(to, packet); }

 private:
  void worker();

  const CChannel& m_Channel;
  CTimer& m_Timer;
  CSndUList m_Schedule;
  std::atomic<bool> m_bStopping = false;
  std::thread m_Worker;
};

}  // namespace quorin
