#include "pbxclient/login/login_code.h"

#include <gtest/gtest.h>

#include <string>

#include "pbxclient/login/tokens.h"
#include "runtime/text.h"
#include "tests/support/process.h"

namespace quorin {
namespace {

// 2030-06-01 12:00:00 UTC
constexpr int64_t kNoon = 1906545600;

TEST(LoginCode, FillsEveryMemberAndClearsTheRest) {
  LoginInfo info{.cachetype = "stale", .resetrelay = 1};
  EXPECT_EQ(parse_login_url("app://x?qcodeid=q7&extip=pbx.example&extport=9000&ip=10.0.0.2&port=81"
                            "&pbxidentify=acme;beta&curtime=2030-06-01 12:00:00&username=1001",
                            info, 0, 0),
            0);
  EXPECT_EQ(format("%s %s %s:%d %s:%d %s [%s] %d", info.username, info.password, info.localip,
                   info.localport, info.publicip, info.publicport, info.pbxidentify, info.cachetype,
                   info.resetrelay),
            "1001 q7 10.0.0.2:81 pbx.example:9000 acme;beta [] 0");
}

TEST(LoginCode, NeedsAnIdATimeAUserAndOneAddress) {
  const std::string time = "&curtime=2030-06-01 12:00:00";
  const std::string start = "qcodeid=q7&username=1001" + time;
  const struct {
    std::string url;
    int result;
  } cases[] = {
      {start + "&pbxidentify=acme", 0},
      {start + "&ip=10.0.0.2&port=81", 0},
      {start + "&extip=pbx.example&extport=81", 0},
      {"x?package=qcodeid%3Dq7%26username%3D1%26curtime%3D2030-06-01+12%26pbxidentify%3Da", 0},
      {start, -1},
      {start + "&ip=10.0.0.2&extport=81", -1},
      {start + "&extip=pbx.example&extport=-81", -1},
      {start + "&pad=" + std::string(1000, 'p') + "&pbxidentify=acme", -1},
      {"qcodeid=&username=1001&pbxidentify=acme" + time, -1},
      {"qcodeid=q7&pbxidentify=acme" + time, -1},
      {"qcodeid=q7&username=1001&pbxidentify=acme", -1},
      {"username=1001&pbxidentify=acme" + time, -1},
      {"x?package=not a code", -1},
  };
  for (const auto& [url, result] : cases) {
    LoginInfo info{};
    EXPECT_EQ(parse_login_url(url, info, 0, 0), result) << url;
  }
}

TEST(LoginCode, ExpiresAtTheSameMomentInEveryZone) {
  const char* url = "qcodeid=q7&username=1001&pbxidentify=acme&curtime=2030/06/01T12.00.00";
  for (const auto& [zone, hours] : {std::pair{"UTC0", 0}, {"CST-8", 8}, {"EST5", -5}}) {
    test::set_time_zone(zone);
    LoginInfo info{};
    EXPECT_EQ(parse_login_url(url, info, hours, kNoon + 1), 408) << zone;
    EXPECT_STREQ(info.username, "1001");
    EXPECT_EQ(parse_login_url(url, info, hours, kNoon), 0) << zone;
  }
}

TEST(AccessToken, IsValidUpToItsExpiry) {
  const AuthInfo set{.token = "5e1f", .expire = "4102444800"};
  EXPECT_TRUE(is_valid_token(set, "5e1f", 4102444800));
  EXPECT_FALSE(is_valid_token(set, "5e1f", 4102444801));
}

}  // namespace
}  // namespace quorin
