// An app that embeds the library, for tests and benchmarks. It uses only the public API, so it
// works with the shared library and with the folders' own targets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <quorin/pbxapp.h>

#include "standin/pbx/pbx.h"
#include "tests/support/scratch.h"

namespace quorin::test {

inline constexpr const char* kDeviceMark = "device-8f31c2";
inline constexpr const char* kPushToken = "push-token-60b7d4";

// A copy of what the callback was given.
struct Event {
  int id = 0;
  int len = 0;
  std::string payload;  // empty when there was none
  int contactversion = 0;
  int totalnotify = 0;
  int curnotify = 0;

  template <class T>
  std::vector<T> list() const {
    std::vector<T> records(payload.size() / sizeof(T));
    if (!records.empty()) std::memcpy(records.data(), payload.data(), records.size() * sizeof(T));
    return records;
  }

  // Throws when the payload is too short.
  template <class T>
  T as() const {
    return list<T>().at(0);
  }
};

// The library's callback for as long as it lives; there can be one at a time.
class EventRecorder {
 public:
  EventRecorder();
  ~EventRecorder();
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  // Oldest first. An id of 0 stands for any.
  std::vector<Event> all(int id = 0) const;
  std::vector<int> ids() const;
  size_t count(int id = 0) const;
  // Waits for the nth event of that id, counted from 1. Throws when it does not come, which fails
  // a test with the id.
  Event wait_for(int id, size_t nth = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  void clear();

  // Runs inside the callback, after the event was recorded and with no lock held. It may call the
  // library. Whatever it refers to must outlive the recorder.
  void on_event(std::function<void(const Event&)> action);

 private:
  struct State;
  State* state_;
};

// Owns what the library returned: `Result<RingPriority> ring(pbxapp_get_ringpriority());`
struct FreeResult {
  void operator()(void* result) const { pbxapp_free(&result); }
};
template <class T>
using Result = std::unique_ptr<T, FreeResult>;

// The library started on scratch storage, its events recorded, and a PBX to talk to. It logs out
// when it goes.
class Host {
 public:
  // With kLater the directories exist but the library is not told of them before start_up().
  enum class Start { kNow, kLater };
  explicit Host(Start start = Start::kNow);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // kDeviceMark, kPushToken, version "3.2" and the platform "Linux".
  static AppInfo app_info();
  int start_up(const AppInfo& app = app_info(), const UpgradeInfo* upgrade = nullptr) const;

  // With the PBX as the LAN address.
  LoginInfo login_info(std::string_view user = standin::kUser,
                       std::string_view password = standin::kPassword) const;
  // A direct login by user input over the LAN. Returns its result, and fills server_info.
  int sign_in(std::string_view user = standin::kUser,
              std::string_view password = standin::kPassword);

  // Returns once the library has handled all that the PBX sent before. Needs a session.
  static void settle();

  std::string sdk_log() const { return file_text(storage / "sdk.log"); }

  ScratchDir storage;
  const std::string databases = storage / "databases";
  standin::Pbx pbx;
  EventRecorder events;
  ServerInfo server_info{};
};

}  // namespace quorin::test
