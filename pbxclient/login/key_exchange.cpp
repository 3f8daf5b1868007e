/*
 * Fetches the PBX's public key, then sends it a random AES key and switches the connection over to
 * that. Each function keeps its LoginStep alive until the new keys are set, so that the record
 * behind the reply is read with them. The RSA step comes first, as its key is in place when the
 * AES key is sent.
 */
#include "pbxclient/login/key_exchange.h"

#include "runtime/cipher.h"
#include "runtime/files.h"
#include "runtime/log.h"
#include "runtime/platform.h"
#include "runtime/text.h"
#include "schema/xml.h"
#include "session/paths.h"
#include "session/session.h"

namespace quorin {

int LoginStep::exchange(RequestType type, std::string_view body, ParseResponseParam& reply) {
  std::optional<Request> request = build_req_data(connection_, type, body);
  // Nothing has been sent in this case.
  if (!request) return kNoRequest;
  request->pauses_reading = true;
  return send_and_parse_response(std::move(*request), reply);
}

int pbxapp_get_rsa_file(const std::shared_ptr<Connection>& connection) {
  LoginStep step(connection);
  ParseResponseParam reply;
  if (const int error = step.exchange(PUBLICKEY, "", reply); error != 0) return error;
  const auto pem = between(reply.data, "<publickey>", "</publickey>");
  if (!pem) return kMalformedReply;

  // The file is only a record of the key. Were it read back, a failed write would bring up an old
  // one.
  const std::string path = pbxapp_get_public_key_path();
  if (!replace_file(path, path_of(StoredFile::kPublicKeyTemporary), *pem)) {
    QLOG_ERROR("can not write file: %s\n", path.c_str());
  }
  Keys keys{ENCRYPT_RSA, nullptr, ""};
  if (std::optional<RsaKey> key = RsaKey::from_public_pem(*pem)) {
    keys.public_key = std::make_shared<const RsaKey>(std::move(*key));
  }
  connection->set_keys(std::move(keys));
  return 0;
}

int pbxapp_exchange_aes_key(const std::shared_ptr<Connection>& connection) {
  constexpr size_t kCapacity = 256;
  const std::optional<std::string> key = random_key();
  if (!key) return kNoRequest;
  AesKey record{};
  set_text(record.key, *key);
  const std::optional<std::string> body = record_xml(record, kCapacity);
  if (!body) return kNoRequest;

  // Must outlive use_aes_key() below: its destructor resumes reading, and by then the new key has
  // to be in place.
  LoginStep step(connection);
  ParseResponseParam reply;
  // On an error the connection and the session keep the keys they had.
  if (const int error = step.exchange(CHANGEAESKEY, *body, reply); error != 0) return error;
  use_aes_key(*connection, *key);
  return 0;
}

void use_aes_key(Connection& connection, std::string_view key) {
  // Cut once for both, so the session and the connection hold the same key.
  key = key.substr(0, kAesBlockSize);
  session().with([&](AppSession& s) { set_text(s.aeskey, key); });
  connection.set_keys({ENCRYPT_AES, nullptr, std::string(key)});
}

}  // namespace quorin
