/*
 * Turns the bytes of a control connection into requests, and answers into text to send back. A
 * record loses its separator when it is cut out; Cipher::decrypt then makes it plain according to
 * how far the key exchange has come, and parse_request checks its envelope. On the way out,
 * answer_text echoes the request's numbers and Cipher::encrypt seals the result once the state is
 * AES. Leftover bytes and cipher state carry over from call to call, so connections can't share
 * them.
 */
#include "standin/pbx/wire.h"

#include <libxml/parser.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "runtime/cipher.h"
#include "runtime/text.h"

namespace quorin::standin::pbx {
namespace {

using KeyContext = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

std::string attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, bytes_of(name));
  std::string text(view(reinterpret_cast<const char*>(value)));
  xmlFree(value);
  return text;
}

// Takes the raw text between the start tag and the last "</req>", trimmed, so that inner markup
// stays as it was sent: "<req> <a/> </req>" gives "<a/>".
std::string_view body_of(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace, text.find('>', text.find("<req")) + 1);
  const size_t close = text.rfind("</req>");
  // With only white space inside, `first` lands on the closing tag itself and the body is empty.
  if (close == text.npos || first >= close) return {};
  return text.substr(first, text.find_last_not_of(kSpace, close - 1) + 1 - first);
}

std::string cseq_text(const Request& request) {
  return std::to_string(request.cseq) + " " + request.method;
}

}  // namespace

std::vector<std::string> RecordCutter::add(std::string_view bytes) {
  // A separator may straddle two reads, so the search goes back up to three bytes: with "ab\r\n"
  // held, adding "\r\ncd" searches from 1, cuts "ab" and holds "cd".
  size_t from = held_.size() - std::min(held_.size(), kSeparator.size() - 1);
  held_ += bytes;

  std::vector<std::string> records;
  size_t start = 0;
  for (size_t at = 0; (at = held_.find(kSeparator, from)) != held_.npos;) {
    records.push_back(held_.substr(start, at - start));
    start = from = at + kSeparator.size();
  }
  held_.erase(0, start);
  return records;
}

RsaPrivateKey::RsaPrivateKey() {
  // Three primes are found several times sooner than two, and a client can't tell the difference.
  const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  // Must start as null, so that EVP_PKEY_generate allocates the key, which key_ then owns.
  EVP_PKEY* key = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_primes(context.get(), 3) <= 0 ||
      EVP_PKEY_generate(context.get(), &key) <= 0) {
    throw std::runtime_error("the stand-in PBX can't make its RSA key");
  }
  key_.reset(key);
}

std::string RsaPrivateKey::public_pem() const {
  const Owned<BIO, BIO_free> out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_PUBKEY(out.get(), key_.get()) != 1) return {};
  char* pem = nullptr;
  const long size = BIO_get_mem_data(out.get(), &pem);
  return std::string(view(pem, size));
}

// Takes exactly 256 bytes, the size of the 2048-bit key, and returns as many. Filler is left for
// Cipher::decrypt to trim.
std::optional<std::string> RsaPrivateKey::decrypt(std::string_view block) const {
  size_t size = EVP_PKEY_get_size(key_.get());
  std::string text(size, '\0');
  const KeyContext context(EVP_PKEY_CTX_new(key_.get(), nullptr));
  if (block.size() != size || !context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) <= 0 ||
      EVP_PKEY_decrypt(context.get(), writable_bytes_of(text), &size, bytes_of(block),
                       block.size()) <= 0) {
    return std::nullopt;
  }
  return text;
}

// Answers stay plain in the RSA state too. A failure of the AES step gives an empty text.
std::string Cipher::encrypt(std::string_view text) const {
  if (state != Encryption::kAes) return std::string(text);
  return aes_ecb(Direction::kEncrypt, text, aes_key).value_or("");
}

std::optional<std::string> Cipher::decrypt(std::string_view record,
                                           const RsaPrivateKey& rsa) const {
  std::optional<std::string> text;
  if (state == Encryption::kNone) {
    text = record;
  } else if (state == Encryption::kRsa) {
    text = rsa.decrypt(record);
  } else if (record.size() % kAesBlockSize == 0) {
    text = aes_ecb(Direction::kDecrypt, record, aes_key);
  }
  // Plain records are trimmed as well as decrypted ones.
  if (text) text->resize(until_nul(*text).size());
  return text;
}

std::optional<Request> parse_request(std::string text) {
  const Owned<xmlDoc, xmlFreeDoc> parsed(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  const xmlNode* root = xmlDocGetRootElement(parsed.get());
  // Text that isn't XML ends here too, since a null document has a null root.
  if (root == nullptr || xmlStrEqual(root->name, bytes_of("req")) == 0) return std::nullopt;

  const std::string cseq = attribute(root, "cseq");
  Request request{.method = attribute(root, "method"),
                  .sessionid = attribute(root, "sessionid"),
                  .cseq = to_int(cseq),
                  .body = std::string(body_of(text))};
  // The attribute must equal the number written anew, a space and the method: for the method
  // "login", "7 login" passes, but "07 login" and "7 logout" don't.
  if (request.method.empty() || cseq != cseq_text(request)) return std::nullopt;
  // Moved last, because the body is cut from `text` above.
  request.text = std::move(text);
  return request;
}

std::string wrapped_text(const Request& request, std::string_view name) {
  const std::string tag = std::string(name) + ">";
  const std::string_view text = between(request.body, "<" + tag, "</" + tag).value_or("");
  // The ampersand comes last, so that "&amp;lt;" ends as "&lt;" and is not unescaped twice.
  return replace_all(replace_all(replace_all(text, "&lt;", "<"), "&gt;", ">"), "&amp;", "&");
}

// The content goes in as it is, so it can hold further elements; text with special characters must
// come escaped.
std::string element(std::string_view name, std::string_view content) {
  const std::string tag = std::string(name) + ">";
  return ("<" + tag).append(content).append("</").append(tag);
}

std::string document(std::string_view root, std::string_view attributes, std::optional<int> cnt,
                     std::string_view body) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<";
  text.append(root).append(" ").append(attributes);
  if (cnt) text += format(" cnt=\"%d\"", *cnt);
  return text.append(">\n").append(body).append("\n</").append(root).append(">\n");
}

std::string answer_text(const Request& request, const Answer& answer) {
  const std::string cseq = cseq_text(request);
  // Scripted text gets no envelope: only its placeholders are filled in, and rspid and cnt are
  // ignored.
  if (answer.kind == Answer::Kind::kText) {
    return replace_all(replace_all(answer.content, "{cseq}", cseq), "{sessionid}",
                       request.sessionid);
  }
  const std::string attributes =
      format(R"(rspid="%s" sessionid="%s" cseq="%s")", answer.rspid.c_str(),
             request.sessionid.c_str(), cseq.c_str());
  return document("rsp", attributes, answer.cnt, answer.content);
}

}  // namespace quorin::standin::pbx
