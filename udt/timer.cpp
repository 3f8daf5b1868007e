#include "udt/timer.h"

#include <system_error>

#include "udt/common.h"

namespace quorin {
namespace {

struct Event {
  std::mutex lock;
  std::condition_variable raised;
};

Event& event() {
  static auto& instance = *new Event;
  return instance;
}

}  // namespace

void CTimer::sleepto(uint64_t time) {
  std::unique_lock lock(m_Lock);
  const auto interrupted = [this] { return m_bInterrupted; };
  if (time == kNever) {
    m_Wake.wait(lock, interrupted);
  } else {
    m_Wake.wait_until(lock, timePoint(time), interrupted);
  }
  m_bInterrupted = false;
}

void CTimer::interrupt() {
  {
    const std::lock_guard lock(m_Lock);
    m_bInterrupted = true;
  }
  m_Wake.notify_one();
}

void CTimer::triggerEvent() {
  event().raised.notify_all();
}

void CTimer::waitForEvent() {
  std::unique_lock lock(event().lock);
  event().raised.wait_for(lock, std::chrono::milliseconds(10));
}

std::thread startThread(std::function<void()> body) try {
  return std::thread(std::move(body));
} catch (const std::system_error& error) {
  throw udtError(CUDTException::ETHREAD, error.code().value());
}

}  // namespace quorin
