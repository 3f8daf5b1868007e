// Fixtures for tests that act as a host. A test uses the members of Host as its own:
//
//   TEST_F(SignedIn, RefusalIsPassedOn) {
//     pbx.script("OPERATE_PC_LOGOUT", Answer::reply("403"));
//     EXPECT_EQ(pbxapp_operate_pc_logput(), 403);
//   }
//
// Build them with quorin_system_test(name SOURCES ...), which links the shared library; or, to
// reach internals, with quorin_test(name SOURCES ... USES quorin_test_host quorin_pbxclient).
#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <quorin/sqlite.h>

#include "runtime/cipher.h"
#include "tests/support/host.h"
#include "tests/support/process.h"

namespace quorin::test {

using standin::Answer;
using standin::Company;

class StartedUp : public testing::Test, public Host {};

// The session file under a storage folder, decrypted; empty when there is none or it can't be read.
inline std::string saved_login(const std::string& storage, const char* mark = kDeviceMark) {
  const std::string content = file_text(storage + "/databases/session.json");
  return des3_ecb(Direction::kDecrypt, content, mark).value_or("");
}

class SignedIn : public StartedUp {
 protected:
  // The login's own event and requests are not the test's business.
  void SetUp() override {
    ASSERT_EQ(sign_in(), 0);
    events.clear();
    pbx.forget();
  }
};

// With the PBX's port where it is given.
inline std::string other_host_command(const char* program, const char* what,
                                      const std::string& storage, int pbx_port = 0) {
  std::string command =
      "'" + std::string(program) + "' " + what + " '" + storage + "' " + kDeviceMark;
  if (pbx_port != 0) command += " " + std::to_string(pbx_port);
  return command;
}

// A folder serves one process at a time: while another host runs on this one's own storage, this
// one starts up elsewhere, and on its storage again when this ends, as a host that comes back
// would.
class StorageLent {
 public:
  explicit StorageLent(std::string storage) : storage_(std::move(storage)) {
    std::filesystem::create_directory(aside_ / "databases");
    pbxapp_set_storage_path(aside_.path().c_str());
    EXPECT_EQ(pbxapp_init_app_info(&app_, nullptr), 0);
  }
  ~StorageLent() {
    pbxapp_set_storage_path(storage_.c_str());
    EXPECT_EQ(pbxapp_init_app_info(&app_, nullptr), 0);
  }
  StorageLent(const StorageLent&) = delete;
  StorageLent& operator=(const StorageLent&) = delete;

 private:
  const ScratchDir aside_;
  const std::string storage_;
  const AppInfo app_ = Host::app_info();
};

// The exit status of `program` (other_host.cpp) run in mode `what` on the same storage.
inline int run_other_host(const char* program, const char* what, const std::string& storage,
                          int pbx_port = 0) {
  const StorageLent lent(storage);
  return std::system(other_host_command(program, what, storage, pbx_port).c_str());
}

// The same for a mode that exits when a line comes on its standard input: that is sent once
// `until` returns, which waits for the sign that the host has got where the exit is to find it.
inline int run_other_host_until(const char* program, const char* what, const std::string& storage,
                                const std::function<void()>& until, int pbx_port = 0) {
  const StorageLent lent(storage);
  FILE* host = popen(other_host_command(program, what, storage, pbx_port).c_str(), "w");
  if (host == nullptr) return -1;
  // Also when `until` fails, and also to a host that has ended already.
  struct Told {
    FILE* host;
    ~Told() { write_to_pipe(fileno(host), "\n"); }
  };
  {
    const Told told{host};
    until();
  }
  return pclose(host);
}

// A row of the call-record store, as another connection of the host's reads it.
struct StoreRow {
  std::string linkedid;
  std::string user;
  int64_t time;  // of creation
};

// Every row of the store in that folder.
inline std::vector<StoreRow> store_rows(const std::string& folder) {
  void* db = nullptr;
  std::vector<StoreRow> rows;
  if (sqlite_conn((folder + "/databases/quorin_sdk.db").c_str(), &db) != 0) return rows;
  void* row = nullptr;
  int columns = 0;
  if (sqlite_query_record(db, "SELECT linkedid, curusername, gmtcreatetime FROM cdr", 0, nullptr,
                          &row, &columns) == 0) {
    do {
      char fields[3][32] = {};
      for (int column = 0; column < 3; ++column) {
        sqlite_query_column(row, column, fields[column], sizeof fields[column]);
      }
      rows.push_back({fields[0], fields[1], std::stoll(fields[2])});
    } while (sqlite_query_next(row) == 0);
    sqlite_clear_stmt(row);
  }
  sqlite_disconn(db);
  return rows;
}

// How often `part` stands in `text`, such as a line in the log.
inline size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The re-login tasks that have ended so far, by the log.
inline size_t relogins_ended(const Host& host) {
  return occurrences(host.sdk_log(), "relogin thread end");
}

// Whether more have ended since, and none runs.
inline bool relogin_ends(const Host& host, size_t ended_before) {
  return eventually([&] {
    const std::string log = host.sdk_log();
    const size_t ended = occurrences(log, "relogin thread end");
    return ended > ended_before && occurrences(log, "relogin thread start") == ended;
  });
}

// The password hash that a start-up finds in a copy of the storage as it stands. Leaves the library
// started on `storage` again.
inline std::string saved_password(const ScratchDir& storage) {
  const ScratchDir copy;
  std::filesystem::copy(storage.path(), copy.path(), std::filesystem::copy_options::recursive);
  pbxapp_set_storage_path(copy.path().c_str());
  const AppInfo app = Host::app_info();
  pbxapp_init_app_info(&app, nullptr);
  LoginInfo info{};
  pbxapp_login_sync_with_cache_info(&info, nullptr, nullptr, NETWORK_NONE, "custom");
  pbxapp_set_storage_path(storage.path().c_str());
  pbxapp_init_app_info(&app, nullptr);
  return info.password;
}

// Web answers wait until this goes, however the test ends.
class HeldWeb {
 public:
  explicit HeldWeb(standin::Pbx& pbx) : pbx_(pbx) { pbx_.hold_web(true); }
  ~HeldWeb() { release(); }
  HeldWeb(const HeldWeb&) = delete;
  HeldWeb& operator=(const HeldWeb&) = delete;

  // Whether a web request has reached the stand-in, within 20 s.
  bool wait_for_request() const {
    for (int tries = 0; tries < 2000 && pbx_.web_requests().empty(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !pbx_.web_requests().empty();
  }

  void release() {
    pbx_.hold_web(false);
    pbx_.release();
  }

 private:
  standin::Pbx& pbx_;
};

}  // namespace quorin::test
