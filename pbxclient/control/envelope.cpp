#include "pbxclient/control/envelope.h"

#include <algorithm>

#include "pbxclient/control/record_cutter.h"
#include "runtime/cipher.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Parts of the names of every member that holds a password, a hash, a key or a token. They are
// looked for anywhere in a text: better a line too few than a secret too many.
constexpr std::string_view kSecretMarks[] = {
    "passw",      "encryptpass",  "pwd",       "key",     "token",
    "devicemark", "SingleConfig", "confvalue", "c2value", "logincode",
};

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

std::optional<std::string> encrypt(std::string text, const Keys& keys) {
  if (keys.encryptype == ENCRYPT_NONE) return text;
  if (keys.encryptype == ENCRYPT_AES) return aes_ecb(Direction::kEncrypt, text, keys.aeskey);
  if (!keys.public_key || text.size() >= keys.public_key->size()) return std::nullopt;
  text.resize(keys.public_key->size());
  return keys.public_key->encrypt(text, RsaPadding::kNone);
}

}  // namespace

bool check_req_encrypt_correct(RequestType type, EncryptType state) {
  return state == ENCRYPT_AES || type == (state == ENCRYPT_RSA ? CHANGEAESKEY : PUBLICKEY);
}

std::string write_envelope(RequestType type, std::string_view sessionid, int cseq,
                           std::string_view body, std::string_view wrapper) {
  const std::string method(method_name(type));
  std::string text(kDeclaration);
  text += format("<req method=\"%s\" sessionid=\"%s\" cseq=\"%d %s\">\n", method.c_str(),
                 std::string(sessionid).c_str(), cseq, method.c_str());
  if (wrapper.empty()) {
    text += body;
  } else {
    text.append("  <").append(wrapper).append(">");
    append_escaped(text, body);
    text.append("</").append(wrapper).append(">");
  }
  text += "\n</req>\n";
  return text;
}

std::optional<std::string> seal_envelope(std::string envelope, const Keys& keys) {
  // The PBX cuts at the first separator, and one ciphertext in 65,536 ends in half of one. A line
  // feed more shifts the text within its blocks, and so changes them.
  for (size_t shift = 0; shift < kAesBlockSize; ++shift) {
    std::optional<std::string> record = encrypt(envelope, keys);
    if (!record) break;
    const size_t length = record->size();
    if (record->append(kSeparator).find(kSeparator) == length) return record;
    envelope.insert(kDeclaration.size(), "\n");
  }
  return std::nullopt;
}

std::string commdata_descrypt(std::string record, const Keys& keys) {
  if (keys.encryptype == ENCRYPT_AES) {
    std::optional<std::string> plain = aes_ecb(Direction::kDecrypt, record, keys.aeskey);
    if (!plain) {
      QLOG_ERROR("AES decrypt error.\n");
      return "";
    }
    record = std::move(*plain);
  }
  record.resize(until_nul(record).size());

  const int length = static_cast<int>(record.size());
  if (keys.encryptype == ENCRYPT_NONE) {
    QLOG_DEBUG("Not to descrypt, oldata: PUBLICKEY\n");
  } else if (const std::string_view shown = loggable_text(record); keys.encryptype == ENCRYPT_RSA) {
    QLOG_DEBUG("Client don't need descrypt RSA:%.*s\n", static_cast<int>(shown.size()),
               shown.data());
  } else {
    QLOG_DEBUG("AES decrypt len:%d, newdesdata:%.*s\n", length, static_cast<int>(shown.size()),
               shown.data());
  }
  return record;
}

std::string_view loggable_text(std::string_view text) {
  constexpr std::string_view kPhoto = "GET_USER_PHOTO";
  if (contains(text, kPhoto)) return kPhoto;
  // A piece of a damaged record could hold a secret without the name that gives it away.
  if (!text.starts_with('<')) return "";
  const auto occurs = [&](std::string_view mark) { return contains(text, mark); };
  return std::any_of(std::begin(kSecretMarks), std::end(kSecretMarks), occurs) ? "" : text;
}

}  // namespace quorin
