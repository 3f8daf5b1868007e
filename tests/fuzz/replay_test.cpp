#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "tests/fuzz/targets.h"
#include "tests/support/scratch.h"

namespace quorin::fuzz {
namespace {

using KeptInputs = testing::TestWithParam<Target>;

TEST_P(KeptInputs, BreakNoPromise) {
  const Target target = GetParam();
  int replayed = 0;
  for (const auto& file :
       std::filesystem::directory_iterator(INPUTS "/" + std::string(target.name))) {
    std::cerr << file.path() << '\n';
    // Without a terminator behind it, so that a sanitizer sees a read past the end.
    const std::string text = test::file_text(file.path());
    const std::vector<char> input(text.begin(), text.end());
    target.run({input.data(), input.size()});
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

INSTANTIATE_TEST_SUITE_P(, KeptInputs, testing::ValuesIn(targets()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quorin::fuzz
