#include "udt/epoll.h"

#include <poll.h>

#include <vector>

#include "udt/common.h"
#include "udt/timer.h"

namespace quorin {
namespace {

template <class Work>
void forEachInterest(CEPollDesc& entry, int events, Work work) {
  if ((events & UDTEPOLL_READ) != 0) work(entry.read);
  if ((events & UDTEPOLL_WRITE) != 0) work(entry.write);
  if ((events & UDTEPOLL_ERROR) != 0) work(entry.error);
}

// An error that is still to be reported stays.
void forget(CEPollDesc& entry, int u) {
  forEachInterest(entry, ~0, [&](auto& interest) { interest.watched.erase(u); });
  entry.read.ready.erase(u);
  entry.write.ready.erase(u);
}

// Errors go into the first result that is collected, and are reported only this once.
size_t collect(const std::set<int>& ready, std::set<int>& errors, std::set<int>* result) {
  if (result == nullptr) return 0;
  const size_t count = ready.size() + errors.size();
  *result = ready;
  result->insert(errors.begin(), errors.end());
  errors.clear();
  return count;
}

size_t pollSystemSockets(const std::set<int>& sockets, std::set<int>* readable,
                         std::set<int>* writable) {
  constexpr int kDescriptorLimit = 1024;
  if (readable == nullptr && writable == nullptr) return 0;

  std::vector<pollfd> polled;
  for (const int s : sockets) {
    if (s < kDescriptorLimit) polled.push_back({.fd = s, .events = POLLIN | POLLOUT});
  }
  if (::poll(polled.data(), polled.size(), 0) <= 0) return 0;

  size_t count = 0;
  for (const pollfd& result : polled) {
    if (readable != nullptr && (result.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      readable->insert(result.fd);
      ++count;
    }
    if (writable != nullptr && (result.revents & (POLLOUT | POLLERR)) != 0) {
      writable->insert(result.fd);
      ++count;
    }
  }
  return count;
}

}  // namespace

bool hasTimedOut(uint64_t start, int64_t milliseconds) {
  const auto elapsed = static_cast<int64_t>(CTimer::getTime() - start);
  return milliseconds >= 0 && elapsed / 1000 >= milliseconds;
}

int CEPoll::create() {
  const std::lock_guard lock(m_Lock);
  m_iLastID = (m_iLastID + 1) % 0x7FFFFFFF;
  m_Entries[m_iLastID] = {};
  return m_iLastID;
}

void CEPoll::release(int eid) {
  const std::lock_guard lock(m_Lock);
  if (m_Entries.erase(eid) == 0) throw udtError(CUDTException::EINVPOLLID);
}

void CEPoll::add_usock(int eid, int u, Watchers& watchers, const int* events) {
  const std::lock_guard lock(m_Lock);
  forEachInterest(find(eid), events != nullptr ? *events : ~0,
                  [&](auto& interest) { interest.watched.insert(u); });
  watchers.insert(eid);
}

void CEPoll::remove_usock(int eid, int u, Watchers* watchers) {
  const std::lock_guard lock(m_Lock);
  forget(find(eid), u);
  if (watchers != nullptr) watchers->erase(eid);
}

void CEPoll::retire_usock(int u, Watchers& watchers) {
  const std::lock_guard lock(m_Lock);
  for (const int eid : watchers) {
    const auto found = m_Entries.find(eid);
    if (found == m_Entries.end()) continue;
    CEPollDesc& entry = found->second;
    entry.error.ready.insert(entry.error.watched.extract(u));
    forget(entry, u);
  }
  watchers.clear();
}

void CEPoll::add_ssock(int eid, int s) {
  const std::lock_guard lock(m_Lock);
  find(eid).systemSockets.insert(s);
}

void CEPoll::remove_ssock(int eid, int s) {
  const std::lock_guard lock(m_Lock);
  find(eid).systemSockets.erase(s);
}

int CEPoll::wait(int eid, std::set<int>* readfds, std::set<int>* writefds, int64_t msTimeOut,
                 std::set<int>* lrfds, std::set<int>* lwfds) {
  bool wantsAnything = false;
  for (std::set<int>* result : {readfds, writefds, lrfds, lwfds}) {
    if (result == nullptr) continue;
    result->clear();
    wantsAnything = true;
  }

  // A wait that could never end is refused.
  if (!wantsAnything && msTimeOut < 0) throw udtError(CUDTException::EINVPARAM);
  for (const uint64_t start = CTimer::getTime();; CTimer::waitForEvent()) {
    const std::lock_guard lock(m_Lock);
    CEPollDesc& entry = find(eid);
    if (entry.read.watched.empty() && entry.write.watched.empty() && entry.systemSockets.empty() &&
        msTimeOut < 0) {
      throw udtError(CUDTException::EINVPARAM);
    }
    size_t count = collect(entry.read.ready, entry.error.ready, readfds);
    count += collect(entry.write.ready, entry.error.ready, writefds);
    count += pollSystemSockets(entry.systemSockets, lrfds, lwfds);
    if (count > 0) return static_cast<int>(count);
    if (hasTimedOut(start, msTimeOut)) throw udtError(CUDTException::ETIMEOUT);
  }
}

void CEPoll::update_events(int u, Watchers& watchers, int events, bool enable) {
  const std::lock_guard lock(m_Lock);
  std::erase_if(watchers, [this](int eid) { return !m_Entries.contains(eid); });
  for (const int eid : watchers) {
    forEachInterest(find(eid), events, [&](auto& interest) {
      if (!enable) {
        interest.ready.erase(u);
      } else if (interest.watched.contains(u)) {
        interest.ready.insert(u);
      }
    });
  }
}

CEPollDesc& CEPoll::find(int eid) {
  const auto found = m_Entries.find(eid);
  if (found == m_Entries.end()) throw udtError(CUDTException::EINVPOLLID);
  return found->second;
}

}  // namespace quorin
