#include "relay/calls.h"

#include <algorithm>
#include <deque>

#include "relay/control.h"
#include "runtime/guarded.h"
#include "runtime/text.h"
#include "session/session.h"

namespace quorin {
namespace {

struct Calls {
  std::deque<InviteNode> InviteNodeList;  // oldest first
  std::string rtphost;

  auto find(std::string_view callid) {
    return std::find_if(InviteNodeList.begin(), InviteNodeList.end(),
                        [&](const InviteNode& node) { return node.callid == callid; });
  }
};

Guarded<Calls>& calls() {
  static auto& state = *new Guarded<Calls>;
  return state;
}

}  // namespace

std::optional<InviteNode> find_call(std::string_view callid) {
  return calls().with([&](Calls& c) {
    const auto node = c.find(callid);
    return node != c.InviteNodeList.end() ? std::optional(*node) : std::nullopt;
  });
}

std::optional<InviteNode> find_or_open_call(std::string_view callid, const StopSignal& stop) {
  if (auto known = find_call(callid)) return known;

  const auto reply = get_rtp_port(callid, &stop);
  if (!reply || stop.raised()) return std::nullopt;
  calls().with([&](Calls& c) { c.rtphost = reply->rtphost; });
  if (reply->quorinport < 1 || reply->pbxport < 1) return std::nullopt;
  remember_call({std::string(callid), reply->quorinport, reply->pbxport});
  return find_call(callid);
}

void remember_call(InviteNode node) {
  calls().with([&](Calls& c) {
    // When both tasks have asked about one call, the first answer stands for both directions.
    if (c.find(node.callid) != c.InviteNodeList.end()) return;
    if (c.InviteNodeList.size() == kMaxInviteNodes) c.InviteNodeList.pop_front();
    c.InviteNodeList.push_back(std::move(node));
  });
}

void forget_call(std::string_view callid) {
  calls().with([&](Calls& c) {
    const auto node = c.find(callid);
    if (node != c.InviteNodeList.end()) c.InviteNodeList.erase(node);
  });
}

void forget_all_calls() {
  calls().with([](Calls& c) {
    c.InviteNodeList.clear();
    c.rtphost.clear();
  });
}

std::string media_host() {
  std::string host = calls().with([](const Calls& c) { return c.rtphost; });
  if (!host.empty()) return host;
  return session().with([](const AppSession& s) { return std::string(text_of(s.relay.qcsip)); });
}

}  // namespace quorin
