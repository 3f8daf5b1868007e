// Conferences. Members and ids are listed with commas between them.
#include <algorithm>

#include "runtime/clock.h"
#include "runtime/text.h"
#include "standin/pbx/methods.h"

namespace quorin::standin::pbx {
namespace {

Answer full() {
  return Answer::refusal("601", "limit reached");
}

Conference* conference_of(Context& c, std::string_view id) {
  return find_by(c.company.conferences, &Conference::id, id);
}

std::string with_item(std::string_view list, std::string_view item) {
  return std::string(list).append(list.empty() ? "" : ",").append(item);
}

Answer create(Context& c) {
  std::vector<Conference>& running = c.company.conferences;
  if (running.size() >= c.company.max_conferences) return full();
  int id = 6400;
  while (conference_of(c, std::to_string(id)) != nullptr) ++id;

  auto conference = c.request.record<Conference>();
  set_text(conference.id, std::to_string(id));
  set_text(conference.datetime, local_time_text(now_seconds()));
  running.push_back(conference);
  return ok(xml(conference));
}

Answer invite(Context& c) {
  const auto invitation = c.request.record<InviteConfMembers>();
  Conference* conference = conference_of(c, invitation.confid);
  if (conference == nullptr) return not_found();
  const std::string members = with_item(conference->members, invitation.members);
  const int count = static_cast<int>(split(members, ',').size());
  if (invitation.maxcount > 0 && count > invitation.maxcount) return full();
  set_text(conference->members, members);
  return ok();
}

// What the operations mean is between the host and its PBX; any is accepted for a member.
Answer operate(Context& c) {
  const auto operation = c.request.record<ConfOperation>();
  const Conference* conference = conference_of(c, operation.confid);
  if (conference == nullptr) return not_found();
  const std::string everyone = with_item(conference->members, conference->host);
  const std::vector<std::string_view> members = split(everyone, ',');
  return std::count(members.begin(), members.end(), operation.member) > 0 ? ok() : not_found();
}

Answer describe(Context& c) {
  const Conference* conference = conference_of(c, c.request.record<Conference>().id);
  return conference != nullptr ? ok(xml(*conference)) : not_found();
}

Answer list_ids(Context& c) {
  ConfStatus status{};
  for (const Conference& conference : c.company.conferences) {
    set_text(status.allconfid, with_item(status.allconfid, conference.id));
  }
  return ok(xml(status));
}

}  // namespace

Methods conference_methods() {
  return {
      {"PBX_CREATE_CONFERENCE", create},       {"PBX_INVITE_CONFERENCE_MEMBER", invite},
      {"PBX_CONFERENCE_OPERATION", operate},   {"PBX_GET_CONFERENCE_INFO", describe},
      {"PBX_GET_CONFERENCE_STATUS", list_ids},
  };
}

}  // namespace quorin::standin::pbx
