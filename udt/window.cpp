#include "udt/window.h"

#include <algorithm>
#include <cmath>

namespace quorin {
namespace {

constexpr int64_t kSecond = 1000000;

// The intervals within a factor of 8 of their median. Pauses and bursts lie outside.
struct Typical {
  int64_t median = 0;
  int64_t sum = 0;
  int64_t count = 0;
};

template <size_t N>
Typical typicalOf(const std::array<int64_t, N>& intervals) {
  auto ordered = intervals;
  std::nth_element(ordered.begin(), ordered.begin() + N / 2, ordered.end() - 1);

  Typical typical = {.median = ordered[N / 2]};
  for (const int64_t interval : intervals) {
    if (interval > typical.median / 8 && interval < typical.median * 8) {
      typical.sum += interval;
      ++typical.count;
    }
  }
  return typical;
}

int perSecond(double interval) {
  return interval > 0 ? static_cast<int>(std::ceil(kSecond / interval)) : 0;
}

}  // namespace

void CACKWindow::store(int32_t ackNumber, int32_t dataAck, uint64_t now) {
  if (m_Entries.size() == kCapacity) m_Entries.pop_front();
  m_Entries.push_back({ackNumber, dataAck, now});
}

std::optional<CACKWindow::Confirmed> CACKWindow::acknowledge(int32_t ackNumber, uint64_t now) {
  const auto found = std::find_if(m_Entries.begin(), m_Entries.end(),
                                  [&](const Entry& entry) { return entry.ackNumber == ackNumber; });
  if (found == m_Entries.end()) return std::nullopt;
  const Confirmed confirmed = {found->dataAck, now - found->sendTime};
  m_Entries.erase(m_Entries.begin(), std::next(found));
  return confirmed;
}

CPktTimeWindow::CPktTimeWindow(uint64_t now) : m_ullLastArrival(now), m_ullProbeStart(now) {
  m_Arrivals.fill(kSecond);
  m_Probes.fill(1000);
}

void CPktTimeWindow::onPktArrival(uint64_t now) {
  m_Arrivals[m_iArrivalCount++ % m_Arrivals.size()] = static_cast<int64_t>(now - m_ullLastArrival);
  m_ullLastArrival = now;
}

void CPktTimeWindow::probe2Arrival(uint64_t now) {
  m_Probes[m_iProbeCount++ % m_Probes.size()] = static_cast<int64_t>(now - m_ullProbeStart);
}

int CPktTimeWindow::getPktRcvSpeed() const {
  const Typical typical = typicalOf(m_Arrivals);
  if (typical.count <= std::ssize(m_Arrivals) / 2) return 0;
  const int64_t wholeMicroseconds = typical.sum / typical.count;
  return perSecond(static_cast<double>(wholeMicroseconds));
}

int CPktTimeWindow::getBandwidth() const {
  const Typical typical = typicalOf(m_Probes);
  return perSecond(static_cast<double>(typical.sum + typical.median) /
                   static_cast<double>(typical.count + 1));
}

}  // namespace quorin
