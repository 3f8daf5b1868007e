#include "runtime/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

TEST(Files, ReadingRefusesWhatIsTooLargeOrNoRegularFileAndTellsItFromNoFile) {
  const test::ScratchDir dir;
  const std::string content(40'000, 'x');
  test::put_file(dir / "file", content);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_file(dir / "file", content.size()), content);

  // A FIFO with no writer would hold a blocking open for ever.
  const struct {
    std::string path;
    size_t max_size;
    ReadFault fault;
  } kCases[] = {
      {dir / "file", content.size() - 1, ReadFault::kUnreadable},
      {dir.path(), 100, ReadFault::kUnreadable},
      {dir / "fifo", 100, ReadFault::kUnreadable},
      {dir / "none", 100, ReadFault::kNoFile},
      {dir / "file/below", 100, ReadFault::kNoFile},
  };
  for (const auto& [path, max_size, fault] : kCases) {
    ReadFault found = fault == ReadFault::kNoFile ? ReadFault::kUnreadable : ReadFault::kNoFile;
    EXPECT_FALSE(read_file(path, max_size, &found)) << path;
    EXPECT_EQ(found, fault) << path;
  }
}

TEST(Files, FailedReplacementLeavesNoTemporaryFile) {
  const test::ScratchDir dir;
  test::put_file(dir / "directory/file", "");
  EXPECT_FALSE(replace_file(dir / "directory", dir / "temporary", "new"));
  EXPECT_FALSE(utils_file_existed((dir / "temporary").c_str()));
}

}  // namespace
}  // namespace quorin
