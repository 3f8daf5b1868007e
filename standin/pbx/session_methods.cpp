// The key exchange, the login and the user's credentials.
#include "runtime/cipher.h"
#include "runtime/codecs.h"
#include "runtime/md5.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "standin/pbx/methods.h"

namespace quorin::standin::pbx {
namespace {

// Values that a test has put into the company win; the defaults only fill what was left empty.
template <size_t N>
void fill_if_empty(char (&field)[N], std::string_view text) {
  if (field[0] == '\0') set_text(field, text);
}

// If the encryption fails, the result is an empty text instead of an exception.
std::string encrypted_sip_password(const Company& company) {
  return to_base64(
      aes_ecb(Direction::kEncrypt, company.sip_password, settings::kSipPasswordKey).value_or(""));
}

// Fills in a copy, so one user's name never ends up in the company's own record. The encrypted
// password is added only when no plain one is set, so the reply does not carry both from here.
ServerInfo server_info_for(const Company& company, std::string_view user) {
  ServerInfo info = company.server_info;
  fill_if_empty(info.username, user);
  fill_if_empty(info.registername, user);
  if (info.sippasswd[0] == '\0')
    fill_if_empty(info.sipencryptpass, encrypted_sip_password(company));
  return info;
}

// Gives the refusal, or nothing if the login may go on. It counts wrong passwords itself, while
// log_in() sets the count back after a success.
std::optional<Answer> refuse_login(const LoginData& login, Account& account, int lock_after) {
  const std::string_view type = login.logintype;
  // Comes before the password check, so a locked account refuses the right password too. With a
  // lock_after of 3, three wrong ones report errtimes 1, 2 and 3, and the fourth attempt is locked
  // whatever it holds.
  if (account.wrong_passwords >= lock_after) return Answer::refusal("403", "login locked");
  if (type == "qrcode") {
    // Without the test for an empty id, an account that has no code would accept an empty
    // password. A mismatch here does not count towards the lock.
    if (account.qr_code_id.empty() || account.qr_code_id != login.password) {
      return Answer::refusal("403", "unknown qrcode");
    }
    if (account.qr_code_expired) return Answer::refusal("408", "qrcode expired");
  } else if (type != "md5") {
    return Answer::refusal("400", "unknown login type");
  } else if (md5_hex(account.password) != login.password) {
    return Answer::refusal("403",
                           format("password mismatch errtimes:%d", ++account.wrong_passwords));
  }
  return std::nullopt;
}

// Checks everything before it changes anything. It does not sign the caller in: follow_reply()
// does that from the reply, so a scripted "200" has the same effect.
Answer log_in(Context& c) {
  const auto login = c.request.record<LoginData>();
  const auto found = c.company.accounts.find(login.username);
  if (found == c.company.accounts.end()) return Answer::refusal("404", "no such user");
  Account& account = found->second;
  if (auto refusal = refuse_login(login, account, c.company.lock_after)) return *refusal;

  account.wrong_passwords = 0;
  // There is one push record for the whole company, so the latest login decides it, whoever the
  // user is.
  set_text(c.company.push.pushmode, login.pushmode);
  set_text(c.company.push.tokenid, login.tokenid);
  set_text(c.company.push.push2mode, login.push2mode);
  set_text(c.company.push.token2id, login.token2id);

  ServerInfo info = server_info_for(c.company, login.username);
  fill_if_empty(info.defpassword, account.default_password ? "yes" : "no");
  // A client that signed in by code sent no password hash, so it gets the hash in the reply.
  if (text_of(login.logintype) == "qrcode") {
    fill_if_empty(info.md5password, md5_hex(account.password));
  }
  return ok(xml(info));
}

Answer exchange_key(Context& c) {
  const auto key = c.request.record<AesKey>();
  // Only the length is checked, 16 bytes as for an AES block; follow_reply() puts the key to use
  // once this has been accepted.
  return text_of(key.key).size() == kAesBlockSize ? ok() : Answer::refusal("400", "bad key");
}

Answer modify_password(Context& c) {
  const auto change = c.request.record<Password>();
  Account& account = c.company.accounts[c.user()];
  // Both passwords arrive URL-encoded, so "a%26b" is compared and stored as "a&b". The old one is
  // checked first, so a wrong one is reported even when the new one is empty.
  if (url_decode(change.oldpwd) != account.password) {
    return Answer::refusal("403", "old password mismatch");
  }
  if (change.newpwd[0] == '\0') return Answer::refusal("400", "empty password");
  account.password = url_decode(change.newpwd);
  account.default_password = false;
  return ok();
}

// Starts from the same data as the login reply, so the two agree. Here the company's password
// stands in the clear when no plain one is set, where the login sends it encrypted.
Answer sip_account(Context& c) {
  const ServerInfo info = server_info_for(c.company, c.user());
  SipExtensionInfo sip{};
  set_text(sip.name, info.username);
  set_text(sip.registername, info.registername);
  set_text(sip.transport, info.transport);
  set_text(sip.srtp, info.srtp);
  set_text(sip.password, info.sippasswd);
  fill_if_empty(sip.password, c.company.sip_password);
  set_text(sip.port, info.sipport);
  set_text(sip.sipmappingport, info.sipmappingport);
  set_text(sip.serverip, info.serverip);
  return ok(xml(sip));
}

// For requests that change nothing in the company. What LOGOUT does to the connection happens in
// follow_reply().
Answer acknowledge(Context&) {
  return ok();
}

// Each step of the key exchange admits only its own request, and the rest need a login.
bool may_ask(const Caller& caller, std::string_view method) {
  if (caller.cipher.state == Encryption::kNone) return method == "PUBLICKEY";
  if (caller.cipher.state == Encryption::kRsa) return method == "EXCHANGEAESKEY";
  return caller.user || method == "LOGIN";
}

}  // namespace

Methods session_methods() {
  return {
      {"PUBLICKEY", [](Context& c) { return ok(element("publickey", c.rsa.public_pem())); }},
      {"EXCHANGEAESKEY", exchange_key},
      {"LOGIN", log_in},
      {"LOGOUT", acknowledge},
      {"HEARTBEAT", acknowledge},
      {"OPERATE_PC_LOGOUT", acknowledge},
      {"PBX_ENCRYPT_TYPE", acknowledge},
      {"MODIFY_PASSWORD", modify_password},
      {"GET_SIPEXT_INFO", sip_account},
  };
}

Answer carry_out(Context& context) {
  // Built once, on the first request, and left allocated, so that no thread finds it destroyed at
  // exit. merge() keeps the entry already there, so a name in two groups would go to the earlier
  // group.
  static const Methods& methods = *[] {
    auto* all = new Methods;
    for (auto group :
         {session_methods, contact_methods, setting_methods, conference_methods, media_methods}) {
      all->merge(group());
    }
    return all;
  }();

  const auto method = methods.find(context.request.method);
  // Comes before the login check, so an unknown method gets "400" even from a client that is not
  // signed in.
  if (method == methods.end()) return Answer::refusal("400", "unknown method");
  if (!may_ask(context.caller, method->first)) return Answer::refusal("401", "not logged in");
  return method->second(context);
}

// Works from the reply alone, not from what carry_out() did, so scripted replies move the
// connection on as well. Any code but "200" leaves the caller as it was.
void follow_reply(Caller& caller, const Request& request, const Answer& reply) {
  if (reply.rspid != "200") return;
  // The state is checked so that a later "200" to this request can't take a connection from AES
  // back to RSA.
  if (request.method == "PUBLICKEY" && caller.cipher.state == Encryption::kNone) {
    caller.cipher.state = Encryption::kRsa;
  } else if (request.method == "EXCHANGEAESKEY") {
    caller.cipher = {Encryption::kAes, request.record<AesKey>().key};
  } else if (request.method == "LOGIN") {
    caller.user = request.record<LoginData>().username;
    for (const ServerInfo& info : records_in<ServerInfo>(reply.content)) {
      if (info.srvaeskey[0] != '\0') {
        // A key longer than a block is cut, so of 32 characters the first 16 count. If no
        // ServerInfo in the reply has one, the key from the exchange stays in use.
        caller.cipher.aes_key = text_of(info.srvaeskey).substr(0, kAesBlockSize);
      }
    }
  } else if (request.method == "LOGOUT") {
    // The cipher stays, so the client can send another LOGIN on the same connection without a new
    // key exchange.
    caller.user.reset();
  }
}

void collect_secrets(const Company& company, std::set<std::string>& secrets) {
  for (const auto& [name, account] : company.accounts) {
    secrets.insert({account.password, md5_hex(account.password), account.qr_code_id});
  }
  secrets.insert(company.sip_password);
  const auto http_key = company.config.find("HttpKey");
  if (http_key != company.config.end()) secrets.insert(http_key->second.confvalue);
  // An account without a code adds an empty text, which a search would find in any output.
  secrets.erase("");
}

void collect_secrets(std::string_view text, std::set<std::string>& secrets) {
  for (const std::string name : {"key", "aeskey", "srvaeskey", "httpkey", "password", "md5password",
                                 "oldpwd", "newpwd", "sippasswd", "sipencryptpass", "tokenid",
                                 "token2id", "imtoken", "imappkey", "devicemark"}) {
    // The brackets belong to the search, so "key" does not match inside "<aeskey>".
    const auto value = between(text, "<" + name + ">", "</" + name + ">");
    if (value && !value->empty()) secrets.emplace(*value);
  }
}

}  // namespace quorin::standin::pbx
