// Arithmetic on the numbers that wrap. Every argument lies in 0..0x7FFFFFFF.
#pragma once

#include <cstdint>

namespace quorin {

struct CSeqNo {
  static constexpr int32_t m_iSeqNoTH = 0x3FFFFFFF;
  static constexpr int32_t m_iMaxSeqNo = 0x7FFFFFFF;

  // The sequence number that a count of any size stands for.
  static constexpr int32_t wrap(int64_t count) { return static_cast<int32_t>(count & m_iMaxSeqNo); }

  // Negative when `a` comes before `b`.
  static constexpr int seqcmp(int32_t a, int32_t b) { return areClose(a, b) ? a - b : b - a; }

  // How many numbers lie from `a` to `b`, both included.
  static constexpr int64_t seqlen(int32_t a, int32_t b) { return int64_t{wrap(b - a)} + 1; }

  // How far `b` lies beyond `a`.
  static constexpr int seqoff(int32_t a, int32_t b) {
    constexpr int64_t kCircle = int64_t{m_iMaxSeqNo} + 1;
    if (areClose(a, b)) return b - a;
    return static_cast<int>(a < b ? b - a - kCircle : b - a + kCircle);
  }

  static constexpr int32_t incseq(int32_t a, int64_t steps = 1) { return wrap(a + steps); }
  static constexpr int32_t decseq(int32_t a) { return incseq(a, -1); }

 private:
  static constexpr bool areClose(int32_t a, int32_t b) {
    return a - b < m_iSeqNoTH && b - a < m_iSeqNoTH;
  }
};

struct CAckNo {
  static constexpr int32_t m_iMaxAckSeqNo = 0x7FFFFFFF;

  static constexpr int32_t incack(int32_t a) { return a == m_iMaxAckSeqNo ? 0 : a + 1; }
};

struct CMsgNo {
  static constexpr int32_t m_iMaxMsgNo = 0x1FFFFFFF;

  // Neither 0 nor the limit itself is ever used.
  static constexpr int32_t incmsg(int32_t a) { return a + 1 == m_iMaxMsgNo ? 1 : a + 1; }
};

// From `first` to `last`, both included.
struct SeqRange {
  int32_t first = 0;
  int32_t last = 0;

  bool operator==(const SeqRange&) const = default;
};

}  // namespace quorin
