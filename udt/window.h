// What a receiver measures. The times are handed in, as microseconds of one steady clock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace quorin {

// The full acknowledgements that the peer has yet to confirm, which gives the round-trip time.
class CACKWindow {
 public:
  struct Confirmed {
    int32_t dataAck;
    uint64_t roundTrip;
  };

  void store(int32_t ackNumber, int32_t dataAck, uint64_t now);

  // Forgets that acknowledgement and every older one.
  std::optional<Confirmed> acknowledge(int32_t ackNumber, uint64_t now);

 private:
  static constexpr size_t kCapacity = 1023;

  struct Entry {
    int32_t ackNumber;
    int32_t dataAck;
    uint64_t sendTime;
  };

  std::deque<Entry> m_Entries;
};

// The intervals between all packets give the receive speed; those within the pairs that the sender
// sends back to back give the link's capacity.
class CPktTimeWindow {
 public:
  explicit CPktTimeWindow(uint64_t now = 0);

  void onPktArrival(uint64_t now);
  void probe1Arrival(uint64_t now) { m_ullProbeStart = now; }
  void probe2Arrival(uint64_t now);

  // Packets per second, or 0 when the intervals don't tell.
  int getPktRcvSpeed() const;
  int getBandwidth() const;

 private:
  std::array<int64_t, 16> m_Arrivals;
  std::array<int64_t, 64> m_Probes;
  size_t m_iArrivalCount = 0;
  size_t m_iProbeCount = 0;
  uint64_t m_ullLastArrival;
  uint64_t m_ullProbeStart;
};

}  // namespace quorin
