// quorin-cli as a user runs it, against the stand-in PBX.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "standin/pbx/pbx.h"
#include "tests/support/scratch.h"

namespace quorin::test {
namespace {

using standin::Answer;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class Cli : public testing::Test {
 protected:
  // Returns the exit status. A later option replaces an earlier one.
  int run(const std::string& options) {
    const std::string command = "cd '" + home.path() +
                                "' && exec '" QUORIN_CLI "' -s0 -l0 -m desk -u 1001 -p " +
                                standin::kPassword + " -i 127.0.0.1 -o " +
                                std::to_string(pbx.port()) + " " + options + " >out 2>err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The lines printed, without the frame that all have.
  std::vector<std::string> steps() const {
    std::vector<std::string> found;
    std::istringstream lines(file_text(home / "out"));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_THAT(line,
                  testing::MatchesRegex(R"(\*{8}[0-9]{4}(-[0-9]{2}){2} ([0-9]{2}:){2}[0-9]{2})"
                                        R"(\.[0-9]{3} \(1001\) .*\*{8})"));
      const size_t start = line.find(") ") + 2;
      found.push_back(line.substr(start, line.size() - 8 - start));
    }
    return found;
  }

  ScratchDir home;
  standin::Pbx pbx;
};

TEST_F(Cli, RunsEveryRequestInOrderAndKeepsItsFiles) {
  ASSERT_EQ(run("-c1 -r 10,9,8,7,6,5,4,3,2,1"), 0) << file_text(home / "err");
  EXPECT_THAT(
      steps(),
      ElementsAre("Login begin login******", "Login succeed <logintimes:1>",
                  "get_All_Extension_Status_BEGIN", "get_All_Extension_Status_Succeed extCount=36",
                  "get_Extension_ContactInfo_BEGIN", "get_Extension_ContactInfo_Succeed",
                  "get_CallCdr_BEGIN", "get_CallCdr_Succeed", "get_RingPriority_BEGIN",
                  "get_RingPriority_Succeed", "get_FollowMe_BEGIN", "get_FollowMe_Succeed",
                  "get_OtherSettings_BEGIN", "get_OtherSettings_Succeed", "Logout BEGIN",
                  "Logout succeed"));
  EXPECT_EQ(file_text(home / "err"), "");

  const auto login = pbx.wait_for("LOGIN").record<LoginData>();
  EXPECT_STREQ(login.useragent, "desk");
  EXPECT_STREQ(login.devicemark, "1001desk");
  EXPECT_STREQ(login.appversion, "1.1");
  for (const char* file : {"sdk.log", "databases/session.json", "databases/quorin_sdk.db"}) {
    EXPECT_THAT(file_text(home / "1001/desk/" + file), Not(IsEmpty())) << file;
  }
}

TEST_F(Cli, LogsInAgainOnlyAfterALogout) {
  ASSERT_EQ(run("-c3 -r 1,2,8"), 0);
  EXPECT_EQ(pbx.count("LOGIN"), 3U);
  EXPECT_EQ(pbx.count("LOGOUT"), 3U);

  pbx.forget();
  ASSERT_EQ(run("-c3 -r 1,2"), 0) << "it ends while signed in: " << file_text(home / "err");
  EXPECT_EQ(pbx.count("LOGIN"), 1U);
  EXPECT_EQ(pbx.count("FIRST_GET_ALL_EXT_STATUS"), 3U);
}

TEST_F(Cli, FailedLoginUsesUpItsCycle) {
  for (const char* status : {"403", "404"}) pbx.script_once("LOGIN", Answer::reply(status));
  pbx.script_once("LOGIN", Answer::usual());
  pbx.script("LOGIN", Answer::reply("405"));
  ASSERT_EQ(run("-c4 -r 1,8"), 0);
  std::vector<std::string> lines = steps();
  std::erase(lines, "Login begin login******");
  EXPECT_THAT(lines, ElementsAre("Login failed <logintimes:1>,error code: 403",
                                 "Login failed <logintimes:2>,error code: 404",
                                 "Login succeed <logintimes:3>", "Logout BEGIN", "Logout succeed",
                                 "Login failed <logintimes:1>,error code: 405"));
}

TEST_F(Cli, FailedRequestsAreOnlyPrinted) {
  for (const char* method : {"FIRST_GET_ALL_EXT_STATUS", "GET_ALL_EXT_DETAILED_INFO_HTTP",
                             "SYNC_CALL_CDR_HTTP", "PBX_GET_FOLLOWME"}) {
    pbx.script(method, Answer::reply("500"));
  }
  ASSERT_EQ(run("-c1 -r 1,2,3,4,6,7"), 0);
  EXPECT_THAT(steps(), testing::IsSupersetOf({"get_All_Extension_Status_Failed",
                                              "Extension_ContactInfo_is_Failed", "CallCdr_is_Empty",
                                              "get_FollowMe_Failed", "get_OtherSettings_Succeed"}));
}

TEST_F(Cli, DatabasesDirectoryIsWhereTheLibraryLooksForIt) {
  ASSERT_EQ(run("-c1 -m Logs -r 0,11,x"), 0);
  EXPECT_THAT(steps(), IsEmpty());
  EXPECT_TRUE(std::filesystem::exists(home / "1001/Application Support/databases/session.json"));
}

TEST_F(Cli, ReportsWhatKeepsItFromStarting) {
  EXPECT_EQ(run("-c1 -r 1 --bogus"), 2);
  EXPECT_THAT(file_text(home / "err"), HasSubstr("--bogus"));
  EXPECT_EQ(run("-c1 -r"), 2);
  EXPECT_FALSE(std::filesystem::exists(home / "1001"));

  // Each "Logs" makes the path of the databases directory 15 characters longer.
  std::string user;
  for (int i = 0; i < 15; ++i) user += "Logs";
  EXPECT_EQ(run("-c1 -r 1 -u " + user), 1);
  EXPECT_THAT(file_text(home / "err"), HasSubstr("too long: ./LogsLogs"));
  EXPECT_FALSE(std::filesystem::exists(home / user));

  put_file(home / "1001", "a file where the directory belongs");
  EXPECT_EQ(run("-c1 -r 1"), 1);
  EXPECT_THAT(file_text(home / "err"), HasSubstr("1001/desk"));
  EXPECT_EQ(pbx.connections_accepted(), 0);
}

}  // namespace
}  // namespace quorin::test
