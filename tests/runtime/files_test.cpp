#include "runtime/files.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include <quorin/utils.h>

#include "tests/support/scratch.h"

namespace quorin {
namespace {

TEST(Files, SizeStopsAtIntMax) {
  const test::ScratchDir dir;
  const std::string path = dir / "file";
  EXPECT_EQ(utils_file_get_size(path.c_str()), -1);
  test::put_file(path, "abc");
  EXPECT_EQ(utils_file_get_size(path.c_str()), 3);
  std::filesystem::resize_file(path, (1LL << 32) + 5);
  EXPECT_EQ(utils_file_get_size(path.c_str()), INT_MAX);
}

TEST(Files, ReadingRefusesWhatIsTooLargeOrNoFile) {
  const test::ScratchDir dir;
  const std::string content(40'000, 'x');
  test::put_file(dir / "file", content);
  EXPECT_EQ(read_file(dir / "file", content.size()), content);
  EXPECT_FALSE(read_file(dir / "file", content.size() - 1));
  EXPECT_FALSE(read_file(dir.path(), 100));
}

TEST(Files, FailedReplacementLeavesNoTemporaryFile) {
  const test::ScratchDir dir;
  test::put_file(dir / "directory/file", "");
  EXPECT_FALSE(replace_file(dir / "directory", dir / "temporary", "new"));
  EXPECT_FALSE(utils_file_existed((dir / "temporary").c_str()));
}

}  // namespace
}  // namespace quorin
