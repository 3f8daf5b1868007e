#include "pbxclient/features/dial_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorin {
namespace {

TEST(DialPattern, EachPositionBecomesTheCharactersItAllows) {
  const std::string digits = "0123456789";
  const struct {
    std::string pattern;
    std::vector<std::string> sets;
  } cases[] = {
      {"x.zN", {digits, "123456789", "23456789"}},
      {"0[1-3]X", {"0", "123", digits}},
      {"[1-35-6]*", {"12356", "*"}},
      {"[7-2][3-3]", {"72", "33"}},
      {"[-3][3-][*#]", {"3", "3", "*#"}},
      {"[]1[24", {"", "1", "24"}},
      {"[5-90-90-9]", {"5678901234"}},
      {std::string(40, '1'), std::vector<std::string>(32, "1")},
  };
  for (const auto& [pattern, sets] : cases) EXPECT_EQ(get_match_numbers(pattern), sets) << pattern;
}

TEST(DialPattern, NumberGetsAPrefixOnlyWhenItDoesNotMatch) {
  const std::string ones(32, '1');
  const struct {
    std::string pattern;
    std::string number;
    std::string for_version_0;
    std::string for_version_1;
  } cases[] = {
      {"9.", "12", "912", "9.12"},
      {"9.", "912", "912", "912"},
      {"NXX", "123", "200123", "200.123"},
      {"0[1-3]X", "025", "025", "025"},
      {"0[1-3]X", "045", "010045", "010.045"},
      {"0[1-3]X", "02", "02", "02"},
      {".", "12", "12", "12"},
      {"[]9", "12", "12", "12"},
      {ones + "2", ones + "3", ones + "3", ones + "3"},
      {ones, "2", ones.substr(0, 15) + "2", ones.substr(0, 15) + ".2"},
  };
  for (const auto& [pattern, number, for_version_0, for_version_1] : cases) {
    EXPECT_EQ(number_to_dial(pattern, number, 0), for_version_0) << pattern;
    EXPECT_EQ(number_to_dial(pattern, number, 1), for_version_1) << pattern;
  }
}

}  // namespace
}  // namespace quorin
