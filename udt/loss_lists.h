// The packets that each side knows to be lost. The connection's lock guards both lists.
#pragma once

#include <cstdint>
#include <map>

#include "udt/sequence.h"

namespace quorin {

// Sequence numbers that lie within one window of each other, kept as ranges: no operation takes
// time in proportion to the width of its argument.
class CSeqSet {
 public:
  // Returns how many numbers were new.
  int insert(int32_t first, int32_t last);
  void remove(int32_t first, int32_t last);

  int size() const { return m_iSize; }

  // -1 when the set is empty.
  int32_t front() const { return m_Ranges.empty() ? -1 : CSeqNo::wrap(m_Ranges.begin()->first); }

 private:
  // The number's place on a line that doesn't wrap.
  int64_t unwrap(int32_t sequence) const;

  std::map<int64_t, int64_t> m_Ranges;  // From first to last.
  int m_iSize = 0;
};

// What has to be sent again.
class CSndLossList {
 public:
  int insert(int32_t first, int32_t last) { return m_Lost.insert(first, last); }

  // Drops everything up to and including `sequence`.
  void remove(int32_t sequence);

  int getLossLength() const { return m_Lost.size(); }

  // Takes the earliest number out; -1 when there is none.
  int32_t getLostSeq();

 private:
  CSeqSet m_Lost;
};

// What has not arrived, though something later has.
class CRcvLossList {
 public:
  void insert(int32_t first, int32_t last) { m_Lost.insert(first, last); }
  void remove(int32_t sequence) { m_Lost.remove(sequence, sequence); }
  void remove(int32_t first, int32_t last) { m_Lost.remove(first, last); }
  int getLossLength() const { return m_Lost.size(); }
  int32_t getFirstLostSeq() const { return m_Lost.front(); }

 private:
  CSeqSet m_Lost;
};

}  // namespace quorin
