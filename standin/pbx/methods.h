// What the PBX does for each request when no script says otherwise.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/descriptor.h"
#include "standin/pbx/company.h"
#include "standin/pbx/messages.h"
#include "standin/pbx/wire.h"

namespace quorin::standin::pbx {

// What the PBX knows of one connection's client.
struct Caller {
  Cipher cipher;
  std::optional<std::string> user;  // while signed in
  size_t contacts_sent = 0;         // of a paged list that is under way
};

// The newest bulk files: web path and encrypted content.
using Exports = std::deque<std::pair<std::string, std::string>>;

// A file for the relay, to be written once the reply has left.
struct Delivery {
  Descriptor socket;
  std::string bytes;
};

struct Context {
  const Request& request;
  Caller& caller;
  Company& company;
  Exports& exports;
  const RsaPrivateKey& rsa;
  std::optional<Delivery> delivery;

  const std::string& user() const { return caller.user.value(); }
};

// The result is of the kind kReply.
Answer carry_out(Context& context);

// Takes the key exchange, the login or the logout a step on, if `reply` has accepted one.
void follow_reply(Caller& caller, const Request& request, const Answer& reply);

// Adds those that the company holds, and those that stand in a text.
void collect_secrets(const Company& company, std::set<std::string>& secrets);
void collect_secrets(std::string_view text, std::set<std::string>& secrets);

// ---- For the files that hold the methods ----

using Method = Answer (*)(Context&);
using Methods = std::map<std::string_view, Method>;

Methods session_methods();
Methods contact_methods();
Methods setting_methods();
Methods conference_methods();
Methods media_methods();

inline Answer ok(std::string body = {}) {
  return Answer::reply("200", std::move(body));
}

inline Answer not_found() {
  return Answer::refusal("404", "not found");
}

template <class T>
Answer listed(const std::vector<T>& records) {
  return Answer::reply("200", xml(records), static_cast<int>(records.size()));
}

template <class T, class Predicate>
std::vector<T> those(const std::vector<T>& records, Predicate wanted) {
  std::vector<T> found;
  for (const T& record : records) {
    if (wanted(record)) found.push_back(record);
  }
  return found;
}

// The first record whose text member is `value`, or null.
template <class T, size_t N>
T* find_by(std::vector<T>& records, char (T::*member)[N], std::string_view value) {
  for (T& record : records) {
    if (value == record.*member) return &record;
  }
  return nullptr;
}

// The user's own card, marked as changed in a new version of the contact list; null without one.
ExtContactDetail* change_own_card(Context& context);

// Encrypts a bulk file and answers where it is. It goes to the relay instead of the web server if
// the request names one.
Answer offer_file(Context& context, std::string_view name, std::string_view content);

}  // namespace quorin::standin::pbx
