// Conferences. These calls have result codes of their own and fill the caller's record.
#include <quorin/conference.h>

#include "pbxclient/features/calls.h"
#include "pbxclient/features/dial_pattern.h"
#include "runtime/text.h"
#include "session/session.h"

using namespace quorin;

namespace {

int result_of_query(const Exchange& exchange) noexcept {
  if (exchange.answered()) return exchange.accepted() ? CONFERENCE_OK : CONFERENCE_REFUSED;
  return exchange.outcome == Exchange::kEngineFailed ? CONFERENCE_NO_REPLY : CONFERENCE_BAD_REQUEST;
}

int result_of_change(const Exchange& exchange) noexcept {
  return exchange.status() == 601 ? CONFERENCE_REFUSED_601 : result_of_query(exchange);
}

// A reply without the element leaves the record as it was.
template <class T>
void read_if_accepted(const Exchange& exchange, T& record) {
  if (exchange.accepted()) data2struct(exchange.reply.data, record);
}

}  // namespace

int pbxapp_conference_create(Conference* conf, const char* host, const char* members,
                             const char* name) try {
  if (conf == nullptr || host == nullptr || members == nullptr) return CONFERENCE_BAD_REQUEST;
  Conference wanted{};
  set_text(wanted.host, host);
  set_text(wanted.members, members);
  set_text(wanted.name, view(name));
  const Exchange exchange = call_pbx(PBX_CREATE_CONFERENCE, {&wanted, kLargeBody});
  read_if_accepted(exchange, *conf);
  return result_of_change(exchange);
} catch (...) {
  return CONFERENCE_NO_REPLY;
}

int pbxapp_conference_invite(const char* confid, const char* members, int maxcount) {
  if (confid == nullptr || members == nullptr) return CONFERENCE_BAD_REQUEST;
  InviteConfMembers invitation{.maxcount = maxcount};
  set_text(invitation.confid, confid);
  set_text(invitation.members, members);
  return result_of_change(call_pbx(PBX_INVITE_CONFERENCE_MEMBER, {&invitation, kLargeBody}));
}

int pbxapp_conference_operation(const char* confid, const char* member, int operation) {
  if (confid == nullptr || member == nullptr) return CONFERENCE_BAD_REQUEST;
  ConfOperation wanted{.operation = operation};
  set_text(wanted.confid, confid);
  set_text(wanted.member, member);
  const Exchange exchange = call_pbx(PBX_CONFERENCE_OPERATION, {&wanted, kLargeBody});
  return exchange.outcome == Exchange::kNotBuilt ? -1 : result_of_change(exchange);
}

int pbxapp_get_conference_info(Conference* conf, const char* confid) try {
  if (conf == nullptr) return CONFERENCE_BAD_REQUEST;
  Conference wanted{};
  set_text(wanted.id, view(confid));
  set_text(wanted.notify, text_of(conf->notify));
  const Exchange exchange = call_pbx(PBX_GET_CONFERENCE_INFO, {&wanted, kLargeBody});
  read_if_accepted(exchange, *conf);
  return result_of_query(exchange);
} catch (...) {
  return CONFERENCE_NO_REPLY;
}

int pbxapp_get_conference_status(ConfStatus* status) try {
  if (status == nullptr) return CONFERENCE_BAD_REQUEST;
  const Exchange exchange = call_pbx(PBX_GET_CONFERENCE_STATUS);
  read_if_accepted(exchange, *status);
  return result_of_query(exchange);
} catch (...) {
  return CONFERENCE_NO_REPLY;
}

int pbxapp_conference_generate_match_number(const char* pattern, const char* number, char* out,
                                            int size) try {
  if (view(pattern).empty() || view(number).empty() || out == nullptr) return -1;
  const int serverversion =
      session().with([](const AppSession& s) { return s.srvinfo.serverversion; });
  copy_text(out, size, number_to_dial(pattern, number, serverversion));
  return 0;
} catch (...) {
  return -1;
}
