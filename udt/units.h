// The memory that datagrams are received into. A data packet stays in its unit until it is read.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <quorin/udt_packet.hpp>

namespace quorin {

struct CUnit {
  enum class State { kUnread, kReadEarly, kDropped };

  CPacket packet;  // Its payload lies in `storage`.
  std::vector<char> storage;
  State state = State::kUnread;
};

using UnitPtr = std::unique_ptr<CUnit>;

// The free units of one multiplexer. It never holds more than its sockets' buffers once held.
class CUnitQueue {
 public:
  explicit CUnitQueue(int payloadSize) : m_iPayloadSize(payloadSize) {}

  UnitPtr getNextAvailUnit();
  void release(UnitPtr unit) noexcept;

 private:
  void increase();

  const int m_iPayloadSize;
  std::mutex m_Lock;
  std::vector<UnitPtr> m_FreeUnits;  // Under m_Lock, like the count.
  size_t m_iTotalUnits = 0;
};

}  // namespace quorin
