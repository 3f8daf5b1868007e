// Other tests trust the stand-in to be strict where a PBX is, and to do as it is scripted. These
// check that with a client written by hand, which shares nothing with the request engine.
#include "standin/pbx/pbx.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>

#include <csignal>
#include <stdexcept>

#include <quorin/socket.h>

#include "runtime/cipher.h"
#include "runtime/md5.h"
#include "runtime/platform.h"
#include "runtime/rsa.h"
#include "runtime/text.h"

namespace quorin::standin {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

// Holds one connection and the key that it is using. Records go out as plain text at first, under
// RSA once the PBX has given its public key, and under AES from then on. Each send() takes the
// next cseq, from 100 up, so a test can tell which request a reply belongs to.
class Client {
 public:
  explicit Client(int port) {
    udt_startup();
    socket_ = socket_create_udt(SOCKET_PROTOCOL_TCP, AF_INET, kLoopback, "custom");
    const int limit_ms = 20000;
    udt_setsockopt(socket_, 0, UDTOPT_RECV_TIMEOUT, &limit_ms, sizeof limit_ms);
    EXPECT_EQ(socket_conn_udt(socket_, kLoopback, port, AF_INET), 0);
  }
  ~Client() {
    udt_close(socket_);
    udt_cleanup();
  }

  void send_bytes(const std::string& bytes) const {
    socket_send_udt(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
  }

  // The PBX cuts at the first separator. Leading white space shifts the text within its blocks,
  // and so changes every one of them, until no separator comes before the record's own.
  void send(const std::string& method, const std::string& body = "") {
    const std::string text = format("<req method='%s' sessionid='s' cseq='%d %s'>%s</req>",
                                    method.c_str(), cseq_++, method.c_str(), body.c_str());
    for (size_t shift = 0; shift < kAesBlockSize; ++shift) {
      const std::string record = encrypt(std::string(shift, ' ') + text) + "\r\n\r\n";
      // The first separator must be the one just appended. Cipher text that ends in \r\n fails
      // this too, as the match then begins two bytes early.
      if (record.find("\r\n\r\n") == record.size() - 4) return send_bytes(record);
    }
    ADD_FAILURE() << "each shift of " << method << " holds a separator";
  }

  // Empty once the connection has ended.
  std::string receive() {
    // Cipher text comes in whole blocks, so the separator behind it starts at a multiple of the
    // block size. Looking only there passes over most chance matches inside the cipher text. Plain
    // text can end anywhere.
    const size_t step = key_.empty() ? 1 : kAesBlockSize;
    for (size_t at = 0;; at += step) {
      while (held_.size() < at + 4) {
        char buffer[4096];
        const int count = udt_recv(socket_, buffer, sizeof buffer, 0);
        if (count < 0) return "";
        held_.append(buffer, count);
      }
      if (held_.compare(at, 4, "\r\n\r\n") != 0) continue;
      std::string record = held_.substr(0, at);
      // What came behind the separator stays in held_ for the next call, as one read may bring
      // several records.
      held_.erase(0, at + 4);
      if (!key_.empty()) record = until_nul(aes_ecb(Direction::kDecrypt, record, key_).value());
      return record;
    }
  }

  std::string ask(const std::string& method, const std::string& body = "") {
    send(method, body);
    return receive();
  }

  void exchange_keys() {
    const std::string reply = ask("PUBLICKEY");
    rsa_ = RsaKey::from_public_pem(between(reply, "<publickey>", "</publickey>").value());
    // This goes out under RSA, since key_ is still empty, and its reply is read as plain text.
    // Setting key_ any earlier would break both.
    ask("EXCHANGEAESKEY", "<AesKey><key>0123456789abcdef</key></AesKey>");
    key_ = "0123456789abcdef";
  }

  std::string log_in(const std::string& password = md5_hex(kPassword), const char* type = "md5") {
    // Only the first login exchanges keys; a later one goes out under the key in use.
    if (key_.empty()) exchange_keys();
    std::string reply = ask("LOGIN", format("<LoginData><username>1001</username><password>%s"
                                            "</password><logintype>%s</logintype></LoginData>",
                                            password.c_str(), type));
    // The reply itself was still under the old key. One without a new key, such as a refusal,
    // leaves key_ alone, so the next attempt can be read.
    key_ = between(reply, "<srvaeskey>", "</srvaeskey>").value_or(key_);
    return reply;
  }

 private:
  std::string encrypt(std::string text) const {
    // AES comes first because rsa_ stays set after the exchange.
    if (!key_.empty()) return aes_ecb(Direction::kEncrypt, text, key_).value();
    if (!rsa_) return text;
    // RSA without padding takes exactly as many bytes as the modulus has, 256 for a 2048-bit key.
    // The text is filled up with zero bytes.
    text.resize(256);
    return rsa_->encrypt(text, RsaPadding::kNone).value();
  }

  int socket_ = 0;
  int cseq_ = 100;
  std::optional<RsaKey> rsa_;
  std::string key_;
  std::string held_;
};

sockaddr_in loopback(int port) {
  return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
}

// Ends when the peer closes or read() fails, so it suits only a peer that closes after its answer.
std::string read_to_end(const Descriptor& socket) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t count = 0; (count = read(socket.get(), buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, count);
  }
  return bytes;
}

// The default header carries no credentials, which is what the checks for a refusal rely on.
std::string web_get(int port, const std::string& target, const std::string& header = "Accept: *") {
  const Descriptor socket = open_socket(AF_INET, SOCK_STREAM);
  const sockaddr_in address = loopback(port);
  EXPECT_EQ(connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  send_without_signal(socket.get(), "GET " + target + " HTTP/1.1\r\n" + header + "\r\n\r\n");
  return read_to_end(socket);
}

// The order of the members matters: the PBX has to listen before the client connects to its port,
// and it outlives the client.
class StandinPbx : public testing::Test {
 protected:
  Pbx pbx;
  Client client{pbx.port()};
};

TEST_F(StandinPbx, AdmitsOnlyWhatTheLoginHasEarned) {
  EXPECT_EQ(client.ask("HEARTBEAT"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<rsp rspid=\"401\" sessionid=\"s\" cseq=\"100 HEARTBEAT\">\n"
            "<reason>not logged in</reason>\n</rsp>\n");
  // An exchange of keys is not a login: requests are still refused, and a notification has no
  // session to go to.
  client.exchange_keys();
  EXPECT_THAT(client.ask("GET_EXT_STATUS"), HasSubstr("rspid=\"401\""));
  EXPECT_EQ(pbx.notify(2010), 0);

  // The password goes out in the clear although the type says md5, so it doesn't match and counts
  // as the first error.
  EXPECT_THAT(client.log_in(kPassword), HasSubstr("password mismatch errtimes:1<"));
  EXPECT_THAT(client.log_in(kQrCodeId, "qrcode"), HasSubstr(md5_hex(kPassword)));
  EXPECT_THAT(client.ask("GET_EXT_STATUS"), HasSubstr("cnt=\"36\""));

  // The count begins at 1 again, although there was an error before, because a login has succeeded
  // since. After five errors even the right password is refused.
  for (int i = 1; i <= 5; ++i) EXPECT_THAT(client.log_in("x"), HasSubstr(format("times:%d<", i)));
  EXPECT_THAT(client.log_in(), HasSubstr("<reason>login locked</reason>"));
  EXPECT_THAT(pbx.secrets(), testing::IsSupersetOf({"0123456789abcdef", kQrCodeId, kSipPassword}));
}

TEST_F(StandinPbx, CutsAtTheFirstSeparatorAndRejectsSloppyXml) {
  // The five line ends in a row are cut after the second one. The first record is "ends in", and
  // the odd line end left over begins the next, "\r\nnext".
  client.send_bytes("ends in\r\n\r\n\r\nnext\r\n\r\n");
  // A bare ampersand is not valid XML. This request, number 100, gets no reply, so the next reply
  // to arrive belongs to 101.
  client.send("PUBLICKEY", "<filepath>a&b</filepath>");
  EXPECT_THAT(client.ask("PUBLICKEY"), HasSubstr("101 PUBLICKEY"));
  EXPECT_THAT(pbx.unreadable(), ElementsAre("ends in", "\r\nnext", HasSubstr("a&b")));
}

TEST_F(StandinPbx, AnswersAsScripted) {
  pbx.script("LOGIN", Answer::usual().followed_by(notification(2010)));
  client.log_in();
  // log_in() has already changed to the key from the reply, so this is readable only if the PBX
  // has changed as well.
  EXPECT_THAT(client.receive(), HasSubstr("eventid=\"2010\"")) << "under the PBX's own key";

  pbx.script("HEARTBEAT", [](const Request& request) { return Answer::text(request.body); });
  // One-time answers are used up in this order, ahead of the lasting one above. The login took 100
  // to 102, so 103 is held, 104 would wait an hour, 105 gets nothing and 106 gets "late". The
  // request after them, 107, falls to the echo.
  pbx.script_once("HEARTBEAT", Answer::text("held {cseq}").held());
  pbx.script_once("HEARTBEAT", Answer::text("never").after(1h));
  pbx.script_once("HEARTBEAT", Answer::silence());
  pbx.script_once("HEARTBEAT", Answer::text("late").after(20ms));
  for (int i = 0; i < 3; ++i) client.send("HEARTBEAT");
  EXPECT_EQ(client.ask("HEARTBEAT"), "late");
  EXPECT_EQ(client.ask("HEARTBEAT", " <echo/>\n"), "<echo/>");
  // Only now does the answer to 103 go out, behind those to 106 and 107.
  pbx.release();
  EXPECT_EQ(client.receive(), "held 103 HEARTBEAT");

  pbx.script("HEARTBEAT", Answer::drop());
  EXPECT_EQ(client.ask("HEARTBEAT"), "");
  EXPECT_EQ(pbx.connections_open(), 0);
  // Six heartbeats have been sent: three without waiting, then "late", the echo and the drop. A
  // seventh can't come.
  EXPECT_THROW(pbx.wait_for("HEARTBEAT", 7, 1ms), std::runtime_error);
}

TEST_F(StandinPbx, WebServerGuardsFilesAndSounds) {
  client.log_in();
  const auto where = records_in<DataUseHttp>(client.ask("SYNC_CALL_CDR_HTTP")).at(0);
  const std::string file = std::string("/") + where.url;
  EXPECT_THAT(web_get(pbx.port(), file), StartsWith("HTTP/1.1 401"));
  const std::string answer = web_get(pbx.port(), file, "Authorization: Basic VE9WQUs6VE9WQUs=");
  // The body is encrypted once more, under a key that came with the URL in the reply to a
  // logged-in client.
  EXPECT_THAT(aes_ecb(Direction::kDecrypt, after(answer, "\r\n\r\n").value(), where.key).value(),
              HasSubstr("<Total>24</Total><CallCdr>"));

  const Company company = pbx.company();
  const std::string sound = "/voicemail/1001/msg0001.wav";
  // A sound takes its key behind an ampersand, and a wrong one gives 403. The photo below needs
  // neither a key nor credentials.
  EXPECT_THAT(web_get(pbx.port(), sound + "&guess"), StartsWith("HTTP/1.1 403"));
  EXPECT_TRUE(web_get(pbx.port(), sound + "&" + company.config.at("HttpKey").confvalue)
                  .ends_with(company.audio.at("/var/spool" + sound)));
  EXPECT_TRUE(
      web_get(pbx.port(), "/quorinhttp/photos/1002.jpg").ends_with(company.photos.at("1002.jpg")));

  EXPECT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_DFL) << "tests of the library look for that signal";
}

TEST_F(StandinPbx, DeliversARangeToTheRelayAndNowhereElse) {
  const Descriptor relay = open_socket(AF_INET, SOCK_STREAM);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(relay.get(), reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(listen(relay.get(), 1), 0);
  // Port 0 let the system choose a port; this reads which one it took.
  getsockname(relay.get(), reinterpret_cast<sockaddr*>(&address), &size);
  pbx.edit([](Company& company) { company.audio["a.wav"] = "0123456789"; });
  client.log_in();

  // The range is from 2 up to but not including 7, so "0123456789" gives "23456".
  QcsDownload download{"a.wav", "monitor", "0.0.0.0", ntohs(address.sin_port), 2, 7};
  EXPECT_THAT(client.ask("QCS_DOWNLOAD_FILE", xml(download)), HasSubstr("rspid=\"502\""));
  set_text(download.ip, kLoopback);
  ASSERT_THAT(client.ask("QCS_DOWNLOAD_FILE", xml(download)), HasSubstr("rspid=\"200\""));
  // The backlog lets the PBX connect before accept() is called, so one thread can do both ends in
  // turn.
  EXPECT_EQ(read_to_end(Descriptor(accept(relay.get(), nullptr, nullptr))), "23456");
}

TEST_F(StandinPbx, RestartKeepsThePortAndTheCompany) {
  Pbx neighbour;  // keeps the stand-ins' transport running meanwhile
  client.log_in();
  client.ask("PBX_SET_RING_PRIORITY", xml(RingPriority{"mobile", 9}));
  const int port = pbx.port();
  pbx.restart();
  // The old connection ends with the restart, which is why a second client is needed.
  EXPECT_EQ(client.receive(), "");

  Client second(port);
  second.log_in();
  EXPECT_THAT(second.ask("SYNC_PBX_CONF"), HasSubstr("<ringingpriority>mobile<"));
  // Connection numbers go on across the restart and don't begin again at 1.
  EXPECT_EQ(pbx.requests().back().connection, 2);
  EXPECT_THAT(web_get(port, "/"), StartsWith("HTTP/1.1 401"));
}

}  // namespace
}  // namespace quorin::standin
