// The relay's media ports for each call in progress. Both tasks use the list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "relay/waiting.h"

namespace quorin {

// A call that ends without a CANCEL or BYE leaves its node behind; beyond this the oldest goes.
inline constexpr size_t kMaxInviteNodes = 256;

struct InviteNode {
  std::string callid;
  int quorinport;  // for SDP that goes to the app
  int pbxport;     // for SDP that goes to the PBX
};

std::optional<InviteNode> find_call(std::string_view callid);

// For a call that is not known yet this asks the relay, which blocks and may raise an event.
std::optional<InviteNode> find_or_open_call(std::string_view callid, const StopSignal& stop);

void remember_call(InviteNode node);
void forget_call(std::string_view callid);
void forget_all_calls();

// The media host that the relay named last, else the relay's own address.
std::string media_host();

}  // namespace quorin
