// A small PBX on loopback, for tests, benchmarks and the demo.
//
// It is a shared object with a private copy of the transport and the runtime, so it shares no
// socket table, start count or log with the library under test, however that is linked.
// Any thread may call any member, except that start() and stop() take turns.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "standin/pbx/company.h"
#include "standin/pbx/messages.h"

namespace quorin::standin {

inline constexpr const char* kLoopback = "127.0.0.1";

class Pbx {
 public:
  // Starts with the sample company, on the UDP and the TCP port of that number; 0 picks a free one.
  // Throws when it can't.
  explicit Pbx(int port = 0, std::string address = kLoopback);
  ~Pbx();
  Pbx(const Pbx&) = delete;
  Pbx& operator=(const Pbx&) = delete;

  int port() const;

  // A start after a stop has the same port, company, scripts and history, and a new RSA key.
  void stop();
  void start();
  void restart();

  // ---- The company ----

  Company company() const;
  // `change` runs under the PBX's lock, so it must not call the PBX.
  void edit(const std::function<void(Company&)>& change);

  // ---- What arrived ----

  // Oldest first; for an empty method, all. A request is listed before it is answered.
  std::vector<Request> requests(std::string_view method = {}) const;
  size_t count(std::string_view method = {}) const;
  // Waits for the nth request of that method, counted from 1. Throws when it does not come, which
  // fails a test with the method's name.
  Request wait_for(std::string_view method, size_t nth = 1,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Records that were no request, as they arrived.
  std::vector<std::string> unreadable() const;
  std::vector<WebRequest> web_requests() const;
  // Empties those lists. With `keep_more` false they stay empty, for a long run.
  void forget(bool keep_more = true);

  int connections_accepted() const;
  int connections_open() const;
  // The passwords, hashes, keys and tokens that the PBX has sent or received.
  std::vector<std::string> secrets() const;

  // ---- Scripts ----

  // For every request of that method from now on; Answer::usual() ends it.
  void script(std::string_view method, Answer answer);
  // `choose` runs on the connection's thread with no lock held.
  void script(std::string_view method, std::function<Answer(const Request&)> choose);
  // For the next request only. These queue up, and go before script().
  void script_once(std::string_view method, Answer answer);
  // Sends the answers that are held now.
  void release();
  // For every web request from now on; nothing ends it.
  void script_web(std::optional<WebAnswer> answer);
  // While on, each web request waits for the next release() before it is answered, and is listed
  // before it waits. A stop releases them too.
  void hold_web(bool on);
  // From now on every web answer goes without a length, as an HTTP/1.0 server sends it, and the
  // server closes the connection after at most `at_most` bytes of its body; nothing ends it.
  void answer_web_without_length(size_t at_most = SIZE_MAX);

  // ---- Sending unasked ----

  // To every connection that is signed in; the result is how many there were.
  int notify(int eventid, std::string_view body = {}, std::optional<int> cnt = {});
  // Any texts, a record each, in one write.
  int push(const std::vector<std::string>& texts);

  // These two concern the newest connection: bytes sent as they are (false without a connection),
  // and a text as it would travel there now, without the separator.
  bool send_bytes(std::string_view bytes);
  std::string encrypted(std::string_view text) const;

  void drop_connections();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace quorin::standin
