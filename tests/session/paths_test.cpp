#include "session/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <quorin/app.h>

#include "runtime/log.h"
#include "runtime/text.h"
#include "session/log_rotation.h"
#include "tests/support/scratch.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

TEST(Paths, DatabasesLieBesideTheLogs) {
  const std::pair<const char*, const char*> cases[] = {
      {"/u/Library/Logs", "/u/Library/Application Support/databases/quorin_sdk.db"},
      {"/Logs/Logs", "/Application Support/Application Support/databases/quorin_sdk.db"},
      {"/data", "/data/databases/quorin_sdk.db"}};
  for (const auto& [storage, database] : cases) {
    pbxapp_set_storage_path(storage);
    EXPECT_EQ(pbxapp_get_sdkdb_path(), database);
    EXPECT_EQ(pbxapp_get_public_key_path(), std::string(storage) + "/public.key");
  }
}

// The longest path is that of databases/session.json-bak, and each "Logs" adds 15 characters to it.
TEST(Paths, StoragePathIsRefusedWhenAFileUnderItWouldBeLongerThan255Characters) {
  const std::pair<std::string, int> cases[] = {
      {"", 0},
      {"/" + std::string(227, 'd'), 0},
      {"/" + std::string(228, 'd'), -1},
      {"/Logs/" + std::string(207, 'd'), 0},
      {"/Logs/" + std::string(208, 'd'), -1},
      {"/" + std::string(300, 'd'), -1},
      {replace_all(std::string(80, '.'), ".", "/Logs"), -1},
  };
  for (const auto& [path, result] : cases) {
    SCOPED_TRACE(path);
    ASSERT_EQ(pbxapp_set_storage_path("/kept/Logs"), 0);
    EXPECT_EQ(pbxapp_set_storage_path(path.c_str()), result);
    const std::string storage = result == 0 ? path : "/kept/Logs";
    EXPECT_EQ(pbxapp_get_log_path(), storage + "/sdk.log");
    EXPECT_EQ(pbxapp_get_user_session_json_path(),
              replace_all(storage, "Logs", "Application Support") + "/databases/session.json");
  }
}

TEST(Paths, LogFollowsTheStoragePathAndHasNoneAtTheRoot) {
  const test::ScratchDir dir;
  pbxapp_set_storage_path(dir.path().c_str());
  QLOG_ERROR("kept\n");
  pbxapp_set_storage_path(nullptr);
  QLOG_ERROR("dropped %s\n", dir.path().c_str());
  EXPECT_TRUE(test::file_text(dir / "sdk.log").ends_with("kept\n"));
  EXPECT_FALSE(contains(test::file_text("/sdk.log"), dir.path()));
}

TEST(Paths, LogsRotateAboveTenMebibytes) {
  const test::ScratchDir dir;
  pbxapp_set_storage_path(dir.path().c_str());
  for (const std::string& log : {dir / "sdk.log", dir / "pjsip.log"}) {
    test::put_file(log + ".bak", "the host's copy");
    test::put_file(log, "");
    fs::resize_file(log, 10'485'760);
    pbxapp_check_log_limit();
    EXPECT_TRUE(fs::exists(log));
    EXPECT_EQ(test::file_text(log + ".1"), "the host's copy");

    fs::resize_file(log, 10'485'761);
    pbxapp_check_log_limit();
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(fs::file_size(log + ".1"), 10'485'761U);
  }
}

TEST(Paths, DebugFileHoldsOnlyTheLastItem) {
  const test::ScratchDir dir;
  pbxapp_set_storage_path(dir.path().c_str());
  EXPECT_EQ(pbxapp_set_debug_item2file("a longer item", "1"), 0);
  EXPECT_EQ(pbxapp_set_debug_item2file("level", "3"), 0);
  EXPECT_EQ(pbxapp_set_debug_item2file("level", nullptr), -1);
  EXPECT_EQ(test::file_text(dir / "debug.cfg"), "level=3\n");
  pbxapp_set_storage_path((dir / "missing").c_str());
  EXPECT_EQ(pbxapp_set_debug_item2file("level", "3"), -1);
}

}  // namespace
}  // namespace quorin
