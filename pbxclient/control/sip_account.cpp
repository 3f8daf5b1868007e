#include "pbxclient/control/sip_account.h"

#include "runtime/text.h"
#include "session/session.h"

namespace quorin {

void merge_sip_account(ServerInfo& server, const SipExtensionInfo& account) noexcept {
  const bool tunnelled = equals_ignore_case(text_of(server.qcslogin), "yes");
  set_text(server.sipport, text_of(account.port));
  set_text(server.sipmappingport, text_of(account.sipmappingport));
  set_text(server.username, text_of(account.name));
  set_text(server.registername, text_of(account.registername));
  set_text(server.transport, tunnelled ? "1" : text_of(account.transport));
  set_text(server.srtp, text_of(account.srtp));
  set_text(server.sippasswd, text_of(account.password));
  set_text(server.showprivacypolicy, "");
}

ServerInfo update_sip_account(const SipExtensionInfo& account) {
  return session().with([&](AppSession& s) {
    merge_sip_account(s.srvinfo, account);
    return s.srvinfo;
  });
}

}  // namespace quorin
