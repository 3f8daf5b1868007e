// What recent connections measured, so that the next one to the same host starts out knowing it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <mutex>

#include "udt/address.h"

namespace quorin {

struct CInfoBlock {
  explicit CInfoBlock(const CIPAddress& peer) : host(peer.ntop()), version(peer.version()) {}

  bool operator==(const CInfoBlock& other) const {
    return version == other.version && host == other.host;
  }

  int32_t getKey() const { return static_cast<int32_t>(host[0] + host[1] + host[2] + host[3]); }

  CIPAddress::Words host;
  int version;
  int roundTrip = 0;
  int capacity = 0;
};

// Holds fewer entries than its size, and drops the one updated longest ago. An entry with a
// negative key is never kept. It is searched twice in a connection's life, so a list will do.
template <class Entry>
class CCache {
 public:
  explicit CCache(size_t size) : m_iSize(size) {}

  // Replaces `entry` by the kept one that equals it.
  bool lookup(Entry& entry) {
    const std::lock_guard lock(m_Lock);
    const auto found = std::find(m_Entries.begin(), m_Entries.end(), entry);
    if (found == m_Entries.end()) return false;
    entry = *found;
    return true;
  }

  void update(const Entry& entry) {
    if (entry.getKey() < 0) return;
    const std::lock_guard lock(m_Lock);
    m_Entries.remove(entry);
    m_Entries.push_front(entry);
    if (m_Entries.size() >= m_iSize) m_Entries.pop_back();
  }

  void clear() {
    const std::lock_guard lock(m_Lock);
    m_Entries.clear();
  }

 private:
  const size_t m_iSize;
  std::mutex m_Lock;
  std::list<Entry> m_Entries;  // Under m_Lock; the newest first.
};

}  // namespace quorin
