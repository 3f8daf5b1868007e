#include "session/session.h"

#include <quorin/utils.h>

#include "runtime/text.h"

namespace quorin {

Guarded<AppSession>& session() {
  static auto& record = *new Guarded<AppSession>;
  return record;
}

bool has_relay(const AppSession& s) noexcept {
  return s.loginflag == LOGINFLAG_QCS && !text_of(s.relay.qcsip).empty();
}

void save_ipaddr(IpaddrInfo& info, const char* localip, int localport, const char* publicip,
                 int publicport) noexcept {
  // A host's field may lack its terminator, so no more is looked at than can be stored.
  const auto store = [](auto& field, const char* text) {
    if (text != nullptr) set_text(field, {text, strnlen(text, sizeof field - 1)});
  };
  store(info.localip, localip);
  store(info.publicip, publicip);
  info.localport = localport;
  info.publicport = publicport;
}

int64_t pbx_time_to_seconds(const AppSession& s, const char* text) noexcept {
  constexpr int64_t kHour = 3600;
  int64_t hours = int64_t{s.localtimezone} - to_int(text_of(s.servertimezone));
  if (text_of(s.srvinfo.daylightsavingtime) == "yes") --hours;
  return utils_datetime_str_2_long(text) + hours * kHour;
}

}  // namespace quorin
