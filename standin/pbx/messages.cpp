/*
 * Turns records into XML text and back, and builds the answers a test can script. The Answer
 * factories each set a kind and what it needs. The modifiers after(), held(), preceded_by() and
 * followed_by() return changed copies, so calls chain and an Answer kept in a variable can serve
 * as the base of several others.
 */
#include "standin/pbx/messages.h"

#include <utility>

#include "runtime/text.h"
#include "schema/xml.h"
#include "standin/pbx/wire.h"

namespace quorin::standin {

template <class T>
std::string xml(const T& record) {
  constexpr size_t kEnoughForAnyRecord = 16384;
  return record_xml(record, kEnoughForAnyRecord).value();
}

template <class T>
std::vector<T> records_in(std::string_view text) {
  // The match needs the bare tag, so an element with attributes is passed over, and so is one
  // whose name merely begins the same way.
  const std::string open = "<" + std::string(record_name<T>()) + ">";
  std::vector<T> records;
  for (size_t at = text.find(open); at != text.npos; at = text.find(open, at + 1)) {
    read_record(records.emplace_back(), text.substr(at));
  }
  return records;
}

// The two templates are defined here and not in the header, so other files can link them only for
// the types in this list.
#define QUORIN_INSTANTIATE(T)            \
  template std::string xml<T>(const T&); \
  template std::vector<T> records_in<T>(std::string_view);
QUORIN_FOR_EACH_RECORD(QUORIN_INSTANTIATE)
#undef QUORIN_INSTANTIATE

std::string notification(int eventid, std::string_view body, std::optional<int> cnt) {
  // The length counts the bytes of the body: "<a/>" with event 2010 gives eventid="2010"
  // length="4".
  return pbx::document(
      "notify", format(R"(sid="1" eventid="%d" length="%zu")", eventid, body.size()), cnt, body);
}

Answer Answer::usual() {
  return {};
}

Answer Answer::reply(std::string rspid, std::string body, std::optional<int> cnt) {
  return {.kind = Kind::kReply, .rspid = std::move(rspid), .content = std::move(body), .cnt = cnt};
}

Answer Answer::refusal(std::string rspid, std::string_view reason) {
  return reply(std::move(rspid), pbx::element("reason", reason));
}

Answer Answer::text(std::string text) {
  return {.kind = Kind::kText, .content = std::move(text)};
}

Answer Answer::bytes(std::string bytes) {
  return {.kind = Kind::kBytes, .content = std::move(bytes)};
}

Answer Answer::silence() {
  return {.kind = Kind::kSilence};
}

Answer Answer::drop() {
  return {.kind = Kind::kDrop};
}

Answer Answer::after(std::chrono::milliseconds time) const {
  Answer changed = *this;
  changed.delay = time;
  return changed;
}

Answer Answer::held() const {
  Answer changed = *this;
  changed.hold = true;
  return changed;
}

Answer Answer::preceded_by(std::string text) const {
  Answer changed = *this;
  changed.before.push_back(std::move(text));
  return changed;
}

Answer Answer::followed_by(std::string text) const {
  Answer changed = *this;
  changed.behind.push_back(std::move(text));
  return changed;
}

}  // namespace quorin::standin
