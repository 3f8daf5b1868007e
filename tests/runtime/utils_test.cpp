#include <gmock/gmock.h>

#include <climits>
#include <set>

#include <quorin/utils.h>

#include "runtime/json.h"
#include "runtime/text.h"
#include "tests/support/process.h"

namespace quorin {
namespace {

TEST(Utils, AllocationIsZeroFilledAndReleaseClearsThePointer) {
  EXPECT_EQ(utils_malloc(0), nullptr);
  EXPECT_EQ(utils_malloc(-5), nullptr);
  void* memory = utils_malloc(64);
  EXPECT_EQ(view(memory, 64), std::string(64, '\0'));
  EXPECT_EQ(utils_free(&memory), 0);
  EXPECT_EQ(utils_free(&memory), -1);
  EXPECT_EQ(utils_free(nullptr), -1);
}

TEST(Utils, ReplacingSkipsWhatItInsertedButTrimmingStartsOver) {
  char text[32] = "a-b-c";
  EXPECT_STREQ(utils_string_replace(text, "-", "--"), "a--b--c");
  EXPECT_STREQ(utils_string_replace(text, "", "x"), "a--b--c");
  EXPECT_STREQ(utils_string_replace(text, "--", ""), "abc");

  char nested[] = "xaabby";
  EXPECT_EQ(trim_string(nested, "ab"), 0);
  EXPECT_STREQ(nested, "xy");
  std::string many(5000, 'a');
  trim_string(many.data(), "a");
  EXPECT_EQ(std::strlen(many.c_str()), 5000U - 4096);
}

TEST(Utils, QueryValueRunsToTheNextAmpersand) {
  char out[4];
  const auto value = [&](const char* key) {
    return utils_string_get_section_info("userid=1&b=23456", key, out, sizeof out) == 0 ? out
                                                                                        : "none";
  };
  EXPECT_STREQ(value("id="), "1");
  EXPECT_STREQ(value("b="), "234");
  EXPECT_STREQ(value("c="), "none");
  EXPECT_STREQ(value(""), "none");
}

TEST(Utils, VersionsCompareByNumbers) {
  const struct {
    const char *version, *minimum;
    int result;
  } cases[] = {{"1.2.1", "1.2", 1}, {"1.2", "1.2.0", 0}, {"1.10", "1.9", 1}, {"1.2", "1.2", 1},
               {"1.9.9", "2", 0},   {"", "1", 0},        {"1", "", 0},       {nullptr, "1", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(utils_minimum_version(c.version, c.minimum), c.result) << view(c.version);
  }
}

TEST(Utils, DatesAreLocalStandardTimeAndMissingNumbersAreZero) {
  test::set_time_zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(utils_datetime_str_2_long("2020-01-02 10:00:00"), 1577955600);
  EXPECT_EQ(utils_datetime_str_2_long("2020-07-01 12:00:00"), 1593601200);
  const std::vector<char> exact_size{'2', '0', '2', '0', '-', '0', '1', '-', '0', '2', '\0'};
  EXPECT_EQ(utils_datetime_str_2_long(exact_size.data()), 1577919600);
  EXPECT_LT(utils_datetime_str_2_long("-99999999999999999999"), 0);
}

TEST(Utils, RandomStringsDifferAndLeaveTheHostsGeneratorAlone) {
  std::srand(7);
  const int expected = std::rand();
  std::srand(7);
  std::set<std::string> seen;
  char text[64];
  for (int i = 0; i < 1000; ++i) seen.insert(utils_generate_random_string(text, sizeof text));
  EXPECT_EQ(std::rand(), expected);
  EXPECT_EQ(seen.size(), 1000U);
  EXPECT_THAT(seen, testing::Each(testing::MatchesRegex("([0-7][0-9a-f]{7}){4}")));
  EXPECT_EQ(std::strlen(utils_generate_random_string(text, 17)), 16U);
}

TEST(Utils, JsonGettersPrintTheMemberCompactly) {
  const char* json = R"({"Name": "a\\b\"c", "n": "12", "o": {"k": [1, "x"]}, "name": "second"})";
  char out[16];
  EXPECT_EQ(get_value_by_name_from_json(json, "name", out, sizeof out), 0);
  EXPECT_STREQ(out, R"(a\\b\c)");
  EXPECT_EQ(get_value_by_name_from_json2(json, "o", "k", out, sizeof out), 0);
  EXPECT_STREQ(out, "[1,x]");
  EXPECT_EQ(get_value_by_name_from_json3(json, "o", out, 8), 0);
  EXPECT_STREQ(out, R"({"k":[1)");

  int number = 0;
  EXPECT_EQ(get_int_value_by_name_from_json(json, "n", &number), 0);
  EXPECT_EQ(get_int_value_by_name_from_json(json, "absent", &number), -1);
  EXPECT_EQ(get_int_value_by_name_from_json(json, nullptr, &number), -1);
  EXPECT_EQ(get_int_value_by_name_from_json("{\"n\":1", "n", &number), -1);
  EXPECT_EQ(get_int_value_by_name_from_json(nullptr, "n", &number), 2);
  EXPECT_EQ(number, 12);
}

TEST(Utils, WholeJsonIsOneValueAndNothingElse) {
  using namespace std::string_literals;
  EXPECT_TRUE(is_whole_json(R"({"contacts": [1, "x"]})"));
  EXPECT_TRUE(is_whole_json("[1]\r\n "));
  for (const std::string& text :
       {""s, R"({"contacts": [1, "x")"s, R"({"a": 1}})"s, "[1] [2]"s, "[1]\0garbage"s, "[1]\0"s}) {
    EXPECT_FALSE(is_whole_json(text)) << text;
  }
}

TEST(Text, NumbersReadLikeAtoiButSaturate) {
  const std::pair<const char*, int> cases[] = {{" \t+12ab", 12},
                                               {"-7", -7},
                                               {"", 0},
                                               {"+-1", 0},
                                               {"x1", 0},
                                               {"2147483648", INT_MAX},
                                               {"-99999999999999999999999", INT_MIN}};
  for (const auto& [text, number] : cases) EXPECT_EQ(to_int(text), number) << text;
}

TEST(Text, FieldsAreCutTerminatedAndWiped) {
  char field[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(text_of(field), "abc");
  set_text(field, text_of(field).substr(2));
  EXPECT_EQ(view(field, 4), std::string("c\0\0\0", 4));
  set_text(field, "too long");
  EXPECT_STREQ(field, "too");
}

}  // namespace
}  // namespace quorin
