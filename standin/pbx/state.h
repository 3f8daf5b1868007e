// What lasts across a restart, and the one lock of the stand-in PBX.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "standin/pbx/methods.h"

namespace quorin::standin::pbx {

class Connection;

struct Script {
  std::deque<Answer> once;
  std::shared_ptr<std::function<Answer(const Request&)>> choose;  // if set, in place of `always`
  Answer always;
};

struct History {
  bool kept = true;
  std::vector<Request> requests;
  std::vector<std::string> unreadable;
  std::vector<WebRequest> web_requests;
};

struct State {
  std::mutex mutex;  // guards the rest, and what Connection says
  std::condition_variable request_arrived;

  Company company = sample_company();
  Exports exports;

  std::map<std::string, Script> scripts;  // by method
  std::optional<WebAnswer> web_script;
  bool web_held = false;
  std::optional<size_t> web_cut;  // see Pbx::answer_web_without_length()
  int releases = 0;
  std::condition_variable released;

  History history;
  std::set<std::string> secrets;

  std::vector<std::shared_ptr<Connection>> connections;  // oldest first; some may have ended
  int accepted = 0;
};

}  // namespace quorin::standin::pbx
