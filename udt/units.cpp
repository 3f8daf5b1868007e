#include "udt/units.h"

#include <bit>

namespace quorin {

UnitPtr CUnitQueue::getNextAvailUnit() {
  const std::lock_guard lock(m_Lock);
  if (m_FreeUnits.empty()) increase();
  UnitPtr unit = std::move(m_FreeUnits.back());
  m_FreeUnits.pop_back();
  return unit;
}

void CUnitQueue::release(UnitPtr unit) noexcept {
  if (!unit) return;
  const std::lock_guard lock(m_Lock);
  m_FreeUnits.push_back(std::move(unit));
}

void CUnitQueue::increase() {
  constexpr size_t kBlockSize = 32;

  // With room for every unit there is, release() never has to allocate.
  m_FreeUnits.reserve(std::bit_ceil(m_iTotalUnits + kBlockSize));
  for (size_t i = 0; i < kBlockSize; ++i) {
    auto unit = std::make_unique<CUnit>();
    unit->storage.resize(m_iPayloadSize);
    m_FreeUnits.push_back(std::move(unit));
    ++m_iTotalUnits;
  }
}

}  // namespace quorin
