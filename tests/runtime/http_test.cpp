#include "runtime/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "runtime/descriptor.h"
#include "runtime/platform.h"
#include "runtime/text.h"
#include "tests/support/scratch.h"

namespace quorin {
namespace {

using namespace std::chrono_literals;

// A loopback server that gives every connection the same answer, byte for byte, and then closes it.
class CannedServer {
 public:
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = open_socket(AF_INET, SOCK_STREAM);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    socklen_t size = sizeof address;
    auto* const as_socket = reinterpret_cast<sockaddr*>(&address);
    if (!listener_ || bind(listener_.get(), as_socket, size) != 0 ||
        listen(listener_.get(), 4) != 0 || getsockname(listener_.get(), as_socket, &size) != 0) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  // Wakes the accept() below, and so ends the thread.
  ~CannedServer() {
    shutdown(listener_.get(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }

  std::string url() const { return format("http://127.0.0.1:%d/cdr.xml", port_); }
  int requests() const { return requests_; }

 private:
  void serve() {
    for (;;) {
      const Descriptor peer(accept(listener_.get(), nullptr, nullptr));
      if (!peer) return;
      std::string request;
      char piece[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t got = recv(peer.get(), piece, sizeof piece, 0);
        if (got <= 0) break;
        request.append(piece, got);
      }
      ++requests_;
      if (send_without_signal(peer.get(), answer_) != static_cast<ssize_t>(answer_.size())) return;
      shutdown(peer.get(), SHUT_WR);
    }
  }

  std::string answer_;
  Descriptor listener_;
  int port_ = 0;
  std::atomic<int> requests_ = 0;
  std::thread thread_;
};

// An address can come from a peer, and must not make us read the device's own files.
TEST(Http, SpeaksNoOtherScheme) {
  const test::ScratchDir dir;
  test::put_file(dir / "secret", "content");
  const HttpRequest request{.url = "file://" + dir / "secret", .timeout = std::chrono::seconds(5)};
  EXPECT_EQ(http_transfer(request, [](std::string_view) { return true; }),
            CURLE_UNSUPPORTED_PROTOCOL);
}

// A download is the file only when the server says so: a redirect's page is not taken for it, and
// the redirect is not followed.
TEST(Http, OnlyASuccessStatusHandsOnTheBody) {
  const struct {
    const char* answer;
    int result;
    const char* body;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfile", CURLE_OK, "file"},
      {"HTTP/1.1 204 No Content\r\n\r\n", CURLE_OK, ""},
      {"HTTP/1.1 302 Found\r\nLocation: /elsewhere.xml\r\nContent-Length: 5\r\n\r\nmoved",
       CURLE_HTTP_RETURNED_ERROR, ""},
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:9/cdr.xml\r\n"
       "Content-Length: 5\r\n\r\nmoved",
       CURLE_HTTP_RETURNED_ERROR, ""},
      {"HTTP/1.1 304 Not Modified\r\n\r\n", CURLE_HTTP_RETURNED_ERROR, ""},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\nmissing", CURLE_HTTP_RETURNED_ERROR, ""},
  };
  for (const auto& c : cases) {
    const CannedServer server(c.answer);
    std::string body;
    const int result =
        http_transfer({.url = server.url(), .timeout = 20s, .only_success_status = true},
                      [&](std::string_view piece) {
                        body += piece;
                        return true;
                      });
    EXPECT_EQ(result, c.result) << c.answer;
    EXPECT_EQ(body, c.body) << c.answer;
    EXPECT_EQ(server.requests(), 1) << c.answer;
  }
}

}  // namespace
}  // namespace quorin
