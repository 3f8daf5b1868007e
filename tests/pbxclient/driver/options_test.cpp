#include "pbxclient/driver/options.h"

#include <gmock/gmock.h>

#include <vector>

namespace quorin {
namespace {

using namespace std::chrono_literals;

DriverOptions parse(std::vector<std::string> words) {
  words.insert(words.begin(), "quorin-cli");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return parse_commandline(static_cast<int>(words.size()), argv.data()).value();
}

TEST(Options, OptionalValuesCountOnlyWhenAttached) {
  const DriverOptions attached = parse({"-c3", "--spacing=7", "-l2147484"});
  EXPECT_EQ(attached.count, 3);
  EXPECT_EQ(attached.spacing, 7ms);
  EXPECT_EQ(attached.loopinterval, 2147484ms) << "more microseconds than an int holds";

  const DriverOptions detached = parse({"-c", "3", "--spacing", "7", "-l", "-o", "8111"});
  EXPECT_EQ(detached.count, 0);
  EXPECT_EQ(detached.spacing, 10ms);
  EXPECT_EQ(detached.loopinterval, 10s);
  EXPECT_EQ(detached.port, 8111);
}

TEST(Options, LongTextsAreCut) {
  const std::string text(300, 'x');
  const DriverOptions options = parse({"--username", text, "--password", text, "--request", text,
                                       "--sn", text, "--ip", text, "--devicemark", text});
  for (const std::string& value :
       {options.username, options.password, options.request, options.sn}) {
    EXPECT_EQ(value.size(), 63U);
  }
  EXPECT_EQ(options.ip.size(), 31U);
  EXPECT_EQ(options.devicemark.size(), 31U);
}

TEST(Options, OnlyRequestsOneToTenAreTaken) {
  EXPECT_EQ(parse_request("8,,1, 2,10").to_string(), "10100000110");
  EXPECT_TRUE(parse_request("0,11,x,-1,4294967297").none());
}

}  // namespace
}  // namespace quorin
