// A host with functions of its own under names that the library has too, or gets from elsewhere.
#include <gmock/gmock.h>

#include <filesystem>

#include <quorin/log.h>
#include <quorin/pbxapp.h>

#include "tests/support/scratch.h"

extern "C" {

QUORIN_API void debugmsg(const char*, const char*, const char*, int, const char*, ...) {
  ADD_FAILURE() << "the library called the host's debugmsg";
}

// As the system's plain SQLite would, were the host linked with it.
QUORIN_API int sqlite3_open(const char*, void**) {
  ADD_FAILURE() << "the library opened its store with the host's SQLite";
  return 1;
}
}

namespace quorin::test {
namespace {

TEST(NameClash, LibraryKeepsItsOwnFunctionsAndRefusesAForeignSqlite) {
  const ScratchDir storage;
  std::filesystem::create_directory(storage / "databases");
  const AppInfo app{.devicemark = "device"};
  pbxapp_set_storage_path(storage.path().c_str());
  EXPECT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
  EXPECT_EQ(pbxapp_delete_cdr("1"), -1);
  EXPECT_THAT(file_text(storage / "sdk.log"), testing::HasSubstr("no database: the process uses"));
}

}  // namespace
}  // namespace quorin::test
