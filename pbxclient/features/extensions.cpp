// The state of the extensions, and the user's own account.
#include <string>

#include <quorin/contacts.h>

#include "pbxclient/features/calls.h"
#include "runtime/codecs.h"
#include "runtime/text.h"
#include "session/events.h"

using namespace quorin;

namespace {

ExtStatus* get_compact_status(RequestType type, int* count) noexcept try {
  if (count == nullptr) return nullptr;
  const Exchange exchange = call_pbx(type);
  if (!exchange.answered()) return nullptr;
  return read_compact_status(exchange.reply.cnt, exchange.reply.data).release(*count);
} catch (...) {
  return nullptr;
}

// False when it does not fit: cut short, it would be another password.
template <size_t N>
bool set_password(char (&member)[N], const char* password) {
  const std::string encoded = uri_encode(view(password), true);
  set_text(member, encoded);
  return encoded.size() < N;
}

}  // namespace

ExtStatus* pbxapp_get_extstatus(int* count) {
  return get_list<ExtStatus>(GET_EXT_STATUS, count);
}

ExtStatus* pbxapp_first_get_all_extstatus(int* count) {
  if (count != nullptr) *count = -1;
  return get_compact_status(FIRST_GET_ALL_EXT_STATUS, count);
}

ExtStatus* pbxapp_get_change_ext_status(int* count) {
  return get_compact_status(GET_CHANGE_EXT_STATUS, count);
}

ExtContactDetail* pbxapp_get_extcontactinfo() {
  return get_record<ExtContactDetail>(GET_EXT_CONTACT_INFO);
}

int pbxapp_set_extcontactinfo(const ExtContactDetail* info) {
  return status_call(SET_EXT_CONTACT_INFO, {info, kLargeBody});
}

RouteSummary* pbxapp_get_extallowroutes(int* count) {
  if (count == nullptr) return nullptr;
  const Exchange exchange = call_pbx(GET_ALLOW_ROUTE);
  // The empty record lets a host tell "no routes" from a failure.
  if (exchange.answered() && to_int(exchange.reply.cnt) == 0) {
    return allocate<RouteSummary>().release();
  }
  return list_of<RouteSummary>(exchange).release(*count);
}

int pbxapp_modify_password(const char* oldpwd, const char* newpwd) try {
  Password change{};
  if (!set_password(change.oldpwd, oldpwd) || !set_password(change.newpwd, newpwd)) return -1;
  const int status = status_call(MODIFY_PASSWORD, {&change, kSmallBody});
  if (status == 0) raise_event(EVENT_PASSWORD_CHANGED);
  return status;
} catch (...) {
  return -1;
}
