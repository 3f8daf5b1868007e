// The SIP account within the session's ServerInfo.
#pragma once

#include <quorin/records.h>

namespace quorin {

// Takes the account's members as they are, except that the relay's tunnel keeps its transport.
// Empties `showprivacypolicy`.
void merge_sip_account(ServerInfo& server, const SipExtensionInfo& account) noexcept;

// The same for the session's record. Returns a copy of the result.
ServerInfo update_sip_account(const SipExtensionInfo& account);

}  // namespace quorin
