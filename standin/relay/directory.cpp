/*
 * Answers a client's HTTPS question about where a PBX is served. The ledger's script picks the
 * certificate, and after the handshake the query is read through the same Stream interface as
 * plain connections use. A query to the right path is checked for its signature and noted, and
 * only then answered, from the script or from the relay's options. Whatever goes wrong before that
 * point ends the exchange early.
 */
#include "standin/relay/directory.h"

#include <openssl/ssl.h>

#include "runtime/text.h"
#include "standin/keys.h"
#include "standin/relay/ciphers.h"
#include "standin/relay/web.h"

namespace quorin::standin {
namespace {

// Lets the web functions read and write through TLS. The handshake must have succeeded before the
// first read or write, and the connection must outlive the stream, which borrows its descriptor.
class TlsStream : public Stream {
 public:
  // False when the client does not accept the certificate.
  bool shake_hands(Connection& connection, const char* certificate_file, const char* key_file) {
    // May go at the end of the function, because SSL_new takes its own reference.
    const Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_server_method()));
    tls_.reset(SSL_new(context.get()));
    // The certificate comes before its key, since OpenSSL checks the key against it, and the
    // handshake comes last, when both are in place.
    return tls_ && SSL_use_certificate_file(tls_.get(), certificate_file, SSL_FILETYPE_PEM) == 1 &&
           SSL_use_PrivateKey_file(tls_.get(), key_file, SSL_FILETYPE_PEM) == 1 &&
           SSL_set_fd(tls_.get(), connection.fd()) == 1 && SSL_accept(tls_.get()) == 1;
  }

  bool read_more(std::string& buffer) override {
    char piece[4096];
    const int size = SSL_read(tls_.get(), piece, sizeof piece);
    if (size > 0) buffer.append(piece, size);
    // A close and an error look the same to the caller: no more bytes.
    return size > 0;
  }

  bool write(std::string_view bytes) override {
    // Partial writes are off by default in OpenSSL, so success means that all the bytes were
    // taken.
    return SSL_write(tls_.get(), bytes.data(), bytes.size()) > 0;
  }

 private:
  Owned<SSL, SSL_free> tls_;
};

DirectoryRequest understand(const WebQuery& web, bool test_endpoint) {
  const Json json = parse_json(web.body);
  // Points into the tree that `json` owns, and is null when the body is not JSON or has no "data".
  const cJSON* data = cJSON_GetObjectItemCaseSensitive(json.get(), "data");
  const std::string nonce = text_member(json.get(), "nonce");
  const std::string timestamp = text_member(json.get(), "timestamp");
  // The order counts: signing text, nonce, timestamp. An empty nonce or timestamp fails below even
  // if the hash matches.
  const std::string signature = sha1_hex(kSigningText + nonce + timestamp);
  return {.test_endpoint = test_endpoint,
          .signed_well = !nonce.empty() && !timestamp.empty() &&
                         text_member(json.get(), "signature") == signature,
          .head = web.head,
          .body = web.body,
          .identity = text_member(data, "sn"),
          .device = text_member(data, "uuid")};
}

std::string reply_to(const DirectoryRequest& request, const RelayScript& script, Ledger& ledger) {
  // Refusals are told by the code in the JSON, while the HTTP status stays 200. The signature goes
  // first, so a badly signed request doesn't learn whether the PBX is known.
  if (!request.signed_well) return R"({"code":401,"msg":"bad signature"})";
  if (!ledger.pbx(request.identity)) return R"({"code":1001,"msg":"unknown PBX"})";
  const RelayOptions options = ledger.options();
  return format(R"({"code":200,"msg":"ok","data":{"expire":%d,"ip":"%s","quorinSipPort":%d,)"
                R"("ctlPort":%d,"udtPort":%d,"localIp":"%s","localPort":%d,"activeSn":"%s"}})",
                script.expire, options.address.c_str(), options.ports.tunnel, options.ports.control,
                options.ports.udt, script.lan_address.c_str(), script.lan_port,
                script.active_identity.c_str());
}

}  // namespace

void serve_directory(Ledger& ledger, Connection& connection, bool test_endpoint) {
  const RelayScript script = ledger.script();
  const bool trusted = script.trusted_certificate;
  TlsStream client;
  if (!client.shake_hands(connection, trusted ? kTrustedCertificateFile : kUntrustedCertificateFile,
                          trusted ? kTrustedKeyFile : kUntrustedKeyFile)) {
    // A client that refuses the certificate leaves no trace in the ledger.
    return;
  }
  const auto web = read_web_query(client);
  if (!web) return;
  // The space at the end makes the path match whole: a longer path or a query string gets the 404.
  if (!web->head.starts_with("POST /api/v2/quorin ")) {
    ledger.note_violation("the directory was asked: " + web->head);
    client.write(web_response("404 Not Found", ""));
    return;
  }

  const DirectoryRequest request = understand(*web, test_endpoint);
  // A wrong signature is a violation, but the request is still recorded and answered.
  if (!request.signed_well) ledger.note_violation("a wrong signature in: " + request.body);
  ledger.note(&RelayRecord::directory, request);
  if (!will_answer(script.directory, client)) return;
  // A scripted text replaces the refusals too, so even a badly signed request can get it.
  const std::string reply = script.directory.text.value_or(reply_to(request, script, ledger));
  client.write_in_pieces(web_response("200 OK", reply), script.directory.piece_size);
}

}  // namespace quorin::standin
