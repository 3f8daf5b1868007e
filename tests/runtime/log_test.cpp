#include "runtime/log.h"

#include <gmock/gmock.h>

#include <thread>

#include "runtime/text.h"
#include "tests/support/scratch.h"

namespace quorin {
namespace {

// Each case leaves the log as the process began with it: on, without a filter or a place.
class Log : public testing::Test {
 protected:
  Log() { set_log_path(dir_ / "sdk.log"); }
  ~Log() override {
    log_init(1);
    forget_log_tokens();
    set_log_path("");
  }
  std::string text() const { return test::file_text(dir_ / "sdk.log"); }
  static bool admits(const std::string& level) {
    return debug_is_token_registered(level.c_str()) == 0;
  }

  test::ScratchDir dir_;
};

TEST_F(Log, EntryHasDateLevelFunctionAndLineButNoModule) {
  debugmsg("DEBUG", "module", "pbxapp_login", 1234, "%s %d\n", "hello", 7);
  EXPECT_THAT(text(), testing::MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\])"
                                            R"(    DEBUG\[SDK:pbxapp_login-1234 \] hello 7)"
                                            "\n"));
}

TEST_F(Log, LongMessageIsCut) {
  debugmsg("DEBUG", "", "f", 1, "%s", std::string(200'000, 'x').c_str());
  EXPECT_EQ(after(text(), "[SDK:f-1    ] "), std::string(102'399, 'x'));
}

TEST_F(Log, DropsLinesWhenOffFilteredOrWithoutAPlace) {
  log_init(0);
  QLOG_ERROR("off\n");
  log_init(1);
  debug_register_tokens("ERROR");
  QLOG_DEBUG("filtered\n");
  for (const std::string& path : {std::string(), dir_ / "missing/sdk.log"}) {
    set_log_path(path);
    QLOG_ERROR("nowhere\n");
  }
  EXPECT_EQ(text(), "");
}

TEST_F(Log, TokensAdmitByPrefixAndDisabledOnesHideNothing) {
  EXPECT_TRUE(admits("INFO"));
  debug_register_tokens("-ERROR");
  EXPECT_FALSE(admits("ERROR"));
  debug_register_tokens(",,ERR,");
  EXPECT_TRUE(admits("ERROR"));
  EXPECT_FALSE(admits("ER"));
  EXPECT_FALSE(admits("INFO"));
}

TEST_F(Log, TokensAreLimitedInLengthAndNumberButAllStillCounts) {
  const std::string longest(127, 'a');
  const std::string too_long(128, 'b');
  debug_register_tokens((longest + "," + too_long).c_str());
  EXPECT_TRUE(admits(longest));
  EXPECT_FALSE(admits(too_long));

  for (int i = 0; i < 254; ++i) debug_register_tokens("filler");
  debug_register_tokens("LAST,BEYOND");
  EXPECT_TRUE(admits("LAST"));
  EXPECT_FALSE(admits("BEYOND"));
  debug_register_tokens("aLL");
  EXPECT_TRUE(admits("BEYOND"));
}

TEST_F(Log, LinesOfDifferentThreadsNeverMix) {
  constexpr size_t kLength = 9000;  // more than a stdio buffer
  {
    std::vector<std::jthread> writers;
    for (const char letter : {'a', 'b', 'c', 'd'}) {
      writers.emplace_back([letter] {
        for (int i = 0; i < 50; ++i) QLOG_DEBUG(">%s\n", std::string(kLength, letter).c_str());
      });
    }
  }
  const std::string log = text();
  const auto lines = split(log, '\n');
  ASSERT_EQ(lines.size(), 200U);
  for (const auto line : lines) ASSERT_EQ(after(line, ">"), std::string(kLength, line.back()));
}

}  // namespace
}  // namespace quorin
