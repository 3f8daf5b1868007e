// What the relay's ports know in common.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>

#include "runtime/json.h"
#include "standin/relay/listener.h"
#include "standin/relay/relay.h"

namespace quorin::standin {

inline constexpr size_t kMostEntries = 10000;

class Ledger {
 public:
  struct Data {
    RelayOptions options;  // with the ports that were taken
    RelayScript script;
    RelayRecord record;
    std::map<std::string, PbxPorts> pbxs;            // by identity
    std::map<std::string, std::string> tunnel_keys;  // by device
    bool stopping = false;
  };

  // Runs `work(data)` under the lock, and wakes those who wait.
  template <class Work>
  auto with(Work&& work) {
    const std::lock_guard lock(mutex_);
    changed_.notify_all();
    return work(data_);
  }

  // Until `ready()` holds, which is asked under the lock, the relay stops, or the time is up.
  void wait(std::chrono::seconds limit, const std::function<bool(const Data&)>& ready);

  template <class Entry>
  void note(std::vector<Entry> RelayRecord::*list, Entry entry) {
    with([&](Data& data) {
      std::vector<Entry>& entries = data.record.*list;
      if (entries.size() == kMostEntries) {
        entries.erase(entries.begin(), entries.begin() + kMostEntries / 2);
      }
      entries.push_back(std::move(entry));
    });
  }
  void note_violation(std::string what) { note(&RelayRecord::violations, std::move(what)); }

  RelayScript script();
  RelayOptions options();
  std::optional<PbxPorts> pbx(const std::string& identity);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Data data_;  // guarded by mutex_
};

// Whether a client's time, in seconds since 1970, is near enough to the relay's.
bool clock_agrees(int64_t client_time, const RelayScript& script);

// Keeps silent or hangs up where the script says so; true when the request is to be answered.
bool will_answer(const RelayAnswer& answer, Stream& client);

// A member of a JSON object; empty, or 0, when it is missing or of another type.
std::string text_member(const cJSON* object, const char* name);
int64_t number_member(const cJSON* object, const char* name);

}  // namespace quorin::standin
