#include "udt/loss_lists.h"

#include <algorithm>

namespace quorin {

int64_t CSeqSet::unwrap(int32_t sequence) const {
  return m_Ranges.empty() ? sequence : m_Ranges.begin()->first + CSeqNo::seqoff(front(), sequence);
}

int CSeqSet::insert(int32_t first, int32_t last) {
  const int64_t low = unwrap(first);
  const int64_t high = low + CSeqNo::seqlen(first, last) - 1;
  const int before = m_iSize;

  // The range that takes the numbers in: one that already reaches them, or else a new, empty one.
  auto range = m_Ranges.upper_bound(low);
  if (range != m_Ranges.begin() && std::prev(range)->second >= low - 1) {
    --range;
  } else {
    range = m_Ranges.emplace_hint(range, low, low - 1);
  }

  int64_t end = std::max(range->second, high);
  for (auto next = std::next(range); next != m_Ranges.end() && next->first <= end + 1;) {
    end = std::max(end, next->second);
    m_iSize -= static_cast<int>(next->second - next->first + 1);
    next = m_Ranges.erase(next);
  }
  m_iSize += static_cast<int>(end - range->second);
  range->second = end;
  return m_iSize - before;
}

void CSeqSet::remove(int32_t first, int32_t last) {
  const int64_t low = unwrap(first);
  const int64_t high = low + CSeqNo::seqlen(first, last) - 1;

  auto range = m_Ranges.upper_bound(low);
  if (range != m_Ranges.begin() && std::prev(range)->second >= low) --range;
  while (range != m_Ranges.end() && range->first <= high) {
    const auto [start, end] = *range;
    if (end > high) m_Ranges.emplace(high + 1, end);
    m_iSize -= static_cast<int>(std::min(end, high) - std::max(start, low) + 1);
    if (start < low) {
      (range++)->second = low - 1;
    } else {
      range = m_Ranges.erase(range);
    }
  }
}

void CSndLossList::remove(int32_t sequence) {
  const int32_t first = m_Lost.front();
  if (first >= 0 && CSeqNo::seqoff(first, sequence) >= 0) m_Lost.remove(first, sequence);
}

int32_t CSndLossList::getLostSeq() {
  const int32_t first = m_Lost.front();
  if (first >= 0) m_Lost.remove(first, first);
  return first;
}

}  // namespace quorin
