// What a test sees arrive at the stand-in PBX, and what it can have sent back.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quorin/records.h>

namespace quorin::standin {

// The element of any record of <quorin/records.h>, or of several, one after the other.
template <class T>
std::string xml(const T& record);

template <class T>
std::string xml(const std::vector<T>& records) {
  std::string text;
  for (const T& record : records) text += xml(record);
  return text;
}

// Every element of that type in the text.
template <class T>
std::vector<T> records_in(std::string_view text);

// The whole text of a notification. Its "length" is that of the body.
std::string notification(int eventid, std::string_view body = {}, std::optional<int> cnt = {});

enum class Encryption { kNone, kRsa, kAes };

struct Request {
  std::string method;  // as sent: the key exchange is "EXCHANGEAESKEY"
  std::string sessionid;
  int cseq = 0;
  std::string body;   // what the root element holds, as sent, without the white space around it
  std::string text;   // the whole record, decrypted
  std::string bytes;  // the record as it arrived, without the separator
  Encryption encryption = Encryption::kNone;
  int connection = 0;  // counted from 1, across restarts
  std::chrono::steady_clock::time_point time;

  // The body's first element of that type; zero-filled when there is none.
  template <class T>
  T record() const {
    const std::vector<T> found = records_in<T>(body);
    return found.empty() ? T{} : found.front();
  }
};

// What to do about one request:
//   Answer::refusal("403", "login locked")
//   Answer::usual().after(50ms).followed_by(notification(2010))
// Only usual() carries the request out. But any reply() of "200" to a login step moves the
// connection on as the usual one would, to the srvaeskey in its body too.
struct Answer {
  static Answer usual();
  static Answer reply(std::string rspid, std::string body = {}, std::optional<int> cnt = {});
  static Answer refusal(std::string rspid, std::string_view reason);
  // Any text as the whole record, encrypted as a reply would be. "{cseq}" and "{sessionid}" in it
  // stand for the request's attributes.
  static Answer text(std::string text);
  // Neither encrypted nor given a separator.
  static Answer bytes(std::string bytes);
  static Answer silence();
  static Answer drop();  // closes the connection

  // While an answer waits, later requests are answered.
  Answer after(std::chrono::milliseconds time) const;
  Answer held() const;  // until Pbx::release()

  // A further record in the same write, under the key that holds at that place in the stream.
  Answer preceded_by(std::string text) const;
  Answer followed_by(std::string text) const;

  enum class Kind { kUsual, kReply, kText, kBytes, kSilence, kDrop };
  Kind kind = Kind::kUsual;
  std::string rspid;
  std::string content;
  std::optional<int> cnt;
  std::chrono::milliseconds delay{0};
  bool hold = false;
  std::vector<std::string> before;
  std::vector<std::string> behind;
};

struct WebRequest {
  std::string target;         // "/quorinhttp/photos/1001.jpg"
  std::string authorization;  // the header's value
  int status = 0;             // what it was answered
};

struct WebAnswer {
  int status = 200;
  std::string body;
  bool without_length = false;  // the body ends where the server closes the connection
};

}  // namespace quorin::standin
