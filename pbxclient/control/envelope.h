// Between a text and its record on the wire.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pbxclient/control/methods.h"
#include "runtime/rsa.h"

namespace quorin {

enum EncryptType { ENCRYPT_NONE = 0, ENCRYPT_RSA = 1, ENCRYPT_AES = 2 };

// How far the key exchange of a connection has come.
struct Keys {
  EncryptType encryptype = ENCRYPT_NONE;
  std::shared_ptr<const RsaKey> public_key;  // for ENCRYPT_RSA; empty if it was unreadable
  std::string aeskey;                        // empty unless ENCRYPT_AES
};

// Until there is an AES key, only the next step of the key exchange may be sent.
bool check_req_encrypt_correct(RequestType type, EncryptType state);

std::string write_envelope(RequestType type, std::string_view sessionid, int cseq,
                           std::string_view body, std::string_view wrapper);

// The envelope, encrypted and followed by the separator, which then occurs nowhere earlier. Nothing
// when it can't be encrypted.
std::optional<std::string> seal_envelope(std::string envelope, const Keys& keys);

// The text of a received record, without its padding. Logs it, unless it holds a secret.
std::string commdata_descrypt(std::string record, const Keys& keys);

// What the log may show of a received text.
std::string_view loggable_text(std::string_view text);

}  // namespace quorin
