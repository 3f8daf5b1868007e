#include "udt/send_queue.h"

#include "udt/core.h"

namespace quorin {

void CSndUList::insert(uint64_t time, std::shared_ptr<CUDT> engine) {
  const std::lock_guard lock(m_ListLock);
  insert_(time, std::move(engine));
}

void CSndUList::update(std::shared_ptr<CUDT> engine, bool reschedule) {
  const std::lock_guard lock(m_ListLock);
  if (reschedule || !m_Places.contains(engine.get())) insert_(kAtOnce, std::move(engine));
}

void CSndUList::remove(const CUDT* engine) {
  const std::lock_guard lock(m_ListLock);
  remove_(engine);
}

std::shared_ptr<CUDT> CSndUList::pop(uint64_t now) {
  const std::lock_guard lock(m_ListLock);
  if (m_Schedule.empty() || m_Schedule.begin()->first > now) return nullptr;
  std::shared_ptr<CUDT> engine = m_Schedule.begin()->second;
  remove_(engine.get());
  return engine;
}

uint64_t CSndUList::getNextProcTime() {
  const std::lock_guard lock(m_ListLock);
  return m_Schedule.empty() ? CTimer::kNever : m_Schedule.begin()->first;
}

void CSndUList::insert_(uint64_t time, std::shared_ptr<CUDT> engine) {
  const CUDT* key = engine.get();
  remove_(key);

  // Both allocations come before the schedule changes, so that a failed one leaves it whole.
  Schedule single = {{time, std::move(engine)}};
  Schedule::iterator& place = m_Places[key];
  place = m_Schedule.insert(single.extract(single.begin()));
  if (place == m_Schedule.begin()) m_Timer.interrupt();
}

void CSndUList::remove_(const CUDT* engine) {
  const auto found = m_Places.find(engine);
  if (found == m_Places.end()) return;
  m_Schedule.erase(found->second);
  m_Places.erase(found);
}

CSndQueue::CSndQueue(const CChannel& channel, CTimer& timer)
    : m_Channel(channel), m_Timer(timer), m_Schedule(timer) {}

void CSndQueue::init() {
  m_Worker = startThread([this] { worker(); });
}

void CSndQueue::stop() {
  m_bStopping = true;
  m_Timer.interrupt();
  if (m_Worker.joinable()) m_Worker.join();
}

void CSndQueue::worker() {
  OutgoingPacket outgoing;
  while (!m_bStopping) {
    try {
      if (const auto engine = m_Schedule.pop(CTimer::getTime())) {
        if (engine->packData(outgoing)) m_Channel.sendto(outgoing.to, outgoing.packet);
      } else {
        m_Timer.sleepto(m_Schedule.getNextProcTime());
      }
    } catch (...) {
      // Memory ran out, or a host's congestion control threw. To the connection that is a lost
      // packet, which its timers repair.
    }
  }
}

}  // namespace quorin
