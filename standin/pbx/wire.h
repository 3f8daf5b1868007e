// The control protocol from the PBX's side: records, envelopes and the two ciphers.
#pragma once

#include <openssl/evp.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/memory.h"
#include "standin/pbx/messages.h"

namespace quorin::standin::pbx {

inline constexpr std::string_view kSeparator = "\r\n\r\n";

// Cuts at the first separator, wherever that falls. A PBX need not be cleverer than this, so it is
// up to the client never to send a ciphertext that would be cut short.
class RecordCutter {
 public:
  std::vector<std::string> add(std::string_view bytes);
  size_t held() const { return held_.size(); }

 private:
  std::string held_;
};

class RsaPrivateKey {
 public:
  RsaPrivateKey();  // a new one of 2048 bits

  std::string public_pem() const;
  // One block, without padding.
  std::optional<std::string> decrypt(std::string_view block) const;

 private:
  Owned<EVP_PKEY, EVP_PKEY_free> key_;
};

// How far the key exchange of one connection has come.
struct Cipher {
  Encryption state = Encryption::kNone;
  std::string aes_key;

  std::string encrypt(std::string_view text) const;
  std::optional<std::string> decrypt(std::string_view record, const RsaPrivateKey& rsa) const;
};

// Fills in what the text says. Nothing unless it is well-formed XML and a whole envelope.
std::optional<Request> parse_request(std::string text);

// The text of an element of the body, unescaped; empty when there is none.
std::string wrapped_text(const Request& request, std::string_view name);

std::string element(std::string_view name, std::string_view content);
std::string document(std::string_view root, std::string_view attributes, std::optional<int> cnt,
                     std::string_view body);

// The whole text of an answer of the kind kReply or kText.
std::string answer_text(const Request& request, const Answer& answer);

}  // namespace quorin::standin::pbx
