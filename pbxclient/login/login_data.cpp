#include "pbxclient/login/login_data.h"

#include <algorithm>

#include "pbxclient/control/engine.h"
#include "runtime/cipher.h"
#include "runtime/md5.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace quorin {
namespace {

void choose_route(AppSession& s, const LoginRequest& request) {
  const std::string_view identity = text_of(request.info.pbxidentify);
  const bool relay = !identity.empty() && request.mode == "qcs";
  if (!relay || request.method == "manual") s.relay = {};
  s.loginflag = relay ? LOGINFLAG_QCS : LOGINFLAG_CUSTOM;
  if (!relay) return;
  s.qcsbeta = contains(identity, kBetaSuffix) ? 1 : 0;
  set_text(s.relay.pbxidentify, identity.substr(0, identity.find(kBetaSuffix)));
}

}  // namespace

void apply_login_request(AppSession& s, const LoginRequest& request) {
  const LoginInfo& info = request.info;
  set_text(s.loginmode, request.type);
  choose_route(s, request);
  save_ipaddr(s.ipaddrinfo, info.localip, info.localport, info.publicip, info.publicport);
  set_text(s.username, text_of(info.username));
  if (const std::string password(text_of(info.password)); !password.empty()) {
    set_text(s.password, request.type == "plaintext" ? md5_hex(password) : password);
  }
}

void forget_relay_address(AppSession& s) {
  const bool relay = s.loginflag != LOGINFLAG_CUSTOM;
  const std::string identity(text_of(s.relay.pbxidentify));
  s.relay = {};
  if (!relay) return;
  set_text(s.relay.pbxidentify, identity);
  s.loginflag = LOGINFLAG_QCS;
  set_text(s.ipaddrinfo.publicip, "");
  s.ipaddrinfo.publicport = 0;
}

std::string gen_sessionid(std::string_view username, std::string_view devicemark) {
  kp_md5_context context;
  kp_md5_init(&context);
  kp_md5_update(&context, bytes_of(username), username.size());
  kp_md5_update(&context, bytes_of(devicemark), devicemark.size());
  Md5Digest digest;
  kp_md5_final(&context, digest.data());
  return to_hex(view(digest.data(), digest.size()));
}

LoginData login_data(const AppSession& s) {
  LoginData data{};
  set_text(data.username, text_of(s.username));
  set_text(data.password, text_of(s.password));
  set_text(data.useragent, text_of(s.useragent));
  set_text(data.tokenid, text_of(s.tokenid));
  set_text(data.appversion, text_of(s.appversion));
  set_text(data.devicemark, text_of(s.devicemark));
  set_text(data.aeskey, text_of(s.aeskey));
  set_text(data.pushmode, text_of(s.pushmode));
  set_text(data.token2id, text_of(s.token2id));
  set_text(data.push2mode, text_of(s.push2mode));
  set_text(data.sdkversion, "2.4.7");
  return data;
}

std::string_view sent_login_type(std::string_view type) {
  if (type == "plaintext") return "md5";
  return type == "qr2code" ? "qrcode" : type;
}

Refusal read_refusal(std::string_view rspid, std::string_view reply) {
  const std::string_view reason = between(reply, "<reason>", "</reason>").value_or("unknow");
  Refusal refusal{status_code(rspid), std::string(reason), std::nullopt};
  constexpr std::string_view kMismatch = "password mismatch errtimes";
  if (rspid == "403" && contains(reason, "login locked")) {
    refusal.result = kLoginLocked;
  } else if (rspid == "403" && contains(reason, kMismatch)) {
    // The count stands behind those words and one separator.
    refusal.pwderrtimes = to_int(reason.substr(std::min(reason.size(), kMismatch.size() + 1)));
  } else if (rspid == "404" && contains(reason, "login mode change")) {
    refusal.result = kLoginModeChanged;
  }
  return refusal;
}

std::string sip_aes_decrypt(std::string_view text) {
  return decode_base64_aes(text, settings::kSipPasswordKey).value_or(std::string(text));
}

void adapt_server_info(ServerInfo& server, const LoginRoute& route) {
  const std::string password = sip_aes_decrypt(text_of(server.sipencryptpass));
  set_text(server.sipencryptpass, password);
  if (!password.empty()) set_text(server.sippasswd, password);

  set_text(server.serverip, route.host);
  set_text(server.registerip, route.host);
  set_text(server.realipaddr, route.resolved);
  set_text(server.registerport,
           route.via_remote ? text_of(server.sipmappingport) : text_of(server.sipport));
  if (!route.tunnel) return;
  set_text(server.qcslogin, "yes");
  set_text(server.registerip, "127.0.0.1");
  set_text(server.registerport, "3333");
  set_text(server.transport, "1");
  set_text(server.realipaddr, "127.0.0.1");
}

}  // namespace quorin
