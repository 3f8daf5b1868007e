#include "session/events.h"

#include <algorithm>

#include "runtime/log.h"

namespace quorin {
namespace {

constexpr int kPassWhileLoggedOut[] = {
    EVENT_RELOGIN_FAILED,      EVENT_PBX_NOTIFY_1005,   EVENT_LOGIN_AUTH_FAILED,
    EVENT_PASSWORD_CHANGED,    EVENT_LOGIN_REFUSED_405, EVENT_LOGIN_LOCKED,
    EVENT_PASSWORD_NULL,       EVENT_LOGIN_REFUSED_404, EVENT_NOTIFY_MESSAGE_2031,
    EVENT_NOTIFY_MESSAGE_2032, EVENT_LOGIN_REFUSED_411, EVENT_QCS_EXPIRED,
    EVENT_QCS_NOTSTDTIME,
};

std::atomic<EventCallback> sdkcallback = nullptr;

bool passes_while_logged_out(int eventid) {
  return std::count(std::begin(kPassWhileLoggedOut), std::end(kPassWhileLoggedOut), eventid) > 0;
}

int add_event(int eventid, void* data, int len, const int counters[3], bool filtered) noexcept try {
  const HostPtr<void> payload(data);
  if (const int status = g_logout_status;
      filtered && status != 0 && !passes_while_logged_out(eventid)) {
    QLOG_WARNING("ignore event %d, because g_logout_status:%d\n", eventid, status);
    return 0;
  }

  EventData event{.eventid = eventid, .len = len, .data = data};
  if (counters != nullptr) {
    event.contactversion = counters[0];
    event.totalnotify = counters[1];
    event.curnotify = counters[2];
  }
  if (const EventCallback callback = sdkcallback) callback(&event);
  return 0;
} catch (...) {
  // A callback that throws must not end the task that raised the event.
  QLOG_ERROR("the callback threw an exception for event %d\n", eventid);
  return 0;
}

}  // namespace

void raise_event_even_if_logged_out(EventId id) noexcept {
  add_event(id, nullptr, 0, nullptr, false);
}

}  // namespace quorin

using namespace quorin;

int pbxapp_set_callback(EventCallback callback) {
  sdkcallback = callback;
  return 0;
}

int pbxapp_add_event(int eventid, void* data, int len, const int counters[3]) {
  return add_event(eventid, data, len, counters, true);
}
