// The shapes that the feature calls have: a status, one record, or a list of records. None of them
// throws, so an exported function can be a single call of one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "pbxclient/control/elements.h"
#include "pbxclient/control/engine.h"
#include "pbxclient/control/methods.h"
#include "pbxclient/features/replies.h"
#include "runtime/memory.h"
#include "schema/tables.h"

namespace quorin {

// How many bytes a record's XML may take, with its terminator.
inline constexpr size_t kSmallBody = 512;
inline constexpr size_t kMediumBody = 1024;
inline constexpr size_t kLargeBody = 2048;

// What a request carries. It only refers to its record or text, which must outlive it.
class Body {
 public:
  Body() = default;

  // A record, which is sent whole or not at all. NULL is a bad body, like one that does not fit.
  template <class T>
  Body(const T* record, size_t capacity) noexcept
      : type_(&record_type<T>()), record_(record), capacity_(capacity) {}

  // Plain text as the content of one element.
  static Body wrapped(std::string_view element, std::string_view text) noexcept;

  // Elements that are written already.
  static Body xml(std::string_view elements) noexcept { return wrapped({}, elements); }

  // Nothing for a bad body.
  std::optional<std::string> text() const;
  std::string_view wrapper() const noexcept { return wrapper_; }

 private:
  const RecordType* type_ = nullptr;
  const void* record_ = nullptr;
  size_t capacity_ = 0;
  std::string_view wrapper_;
  std::string_view text_;
};

// How far a request came. Most calls need only `code`; a few report each failure differently.
struct Exchange {
  enum Outcome { kBadBody, kNotBuilt, kEngineFailed, kAnswered };

  Outcome outcome = kNotBuilt;
  int code = kNoRequest;  // 0 when answered, else one of the engine's
  ParseResponseParam reply;

  bool answered() const noexcept { return outcome == kAnswered; }
  bool accepted() const noexcept { return answered() && reply.rspid == "200"; }
  int status() const noexcept { return answered() ? status_code(reply.rspid) : code; }
};

// Sends the request and waits for its reply.
Exchange call_pbx(RequestType type, const Body& body = {}) noexcept;

// Only queues it. False when it can't be built.
bool post_request(RequestType type, const Body& body) noexcept;

// 0, the PBX's refusal, or a negative code.
inline int status_call(RequestType type, const Body& body = {}) noexcept {
  return call_pbx(type, body).status();
}

// Nothing unless the PBX accepted. A reply without the element gives a record of zeros.
template <class T>
std::optional<T> record_of(const Exchange& exchange) noexcept try {
  if (!exchange.accepted()) return std::nullopt;
  T record{};
  data2struct(exchange.reply.data, record);
  return record;
} catch (...) {
  return std::nullopt;
}

template <class T>
std::optional<T> fetch_record(RequestType type, const Body& body = {}) noexcept {
  return record_of<T>(call_pbx(type, body));
}

// The same for the host, who frees it.
template <class T>
T* get_record(RequestType type, const Body& body = {}) noexcept {
  const std::optional<T> record = fetch_record<T>(type, body);
  return record ? allocate_copy(*record).release() : nullptr;
}

// The status is not looked at: the last page of the contacts, for one, does not come with "200".
template <class T>
List<T> list_of(const Exchange& exchange) noexcept try {
  if (!exchange.answered()) return {};
  return read_element_list<T>(exchange.reply.cnt, exchange.reply.data);
} catch (...) {
  return {};
}

template <class T>
T* get_list(RequestType type, int* count, const Body& body = {}) noexcept {
  return count != nullptr ? list_of<T>(call_pbx(type, body)).release(*count) : nullptr;
}

}  // namespace quorin
