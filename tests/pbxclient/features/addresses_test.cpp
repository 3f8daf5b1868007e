#include <gtest/gtest.h>

#include <string>

#include <quorin/media.h>

#include "runtime/memory.h"
#include "session/session.h"

namespace quorin {
namespace {

TEST(PhotoAddress, LiesInTheCloudStoreOnlyWhileTheRelayCarriesTheSession) {
  const auto address = [](const AppSession& s) {
    session().set(s);
    return std::string(HostPtr<char>(pbxapp_get_photo_url("7.jpg", "c/7.jpg")).get());
  };
  const ServerInfo server{.ossphotourl = "https://photos.example/"};
  const RelayBlock relay{.qcsip = "192.0.2.7"};

  EXPECT_EQ(address({.loginflag = LOGINFLAG_QCS, .srvinfo = server, .relay = relay}),
            "https://photos.example/c/7.jpg");
  EXPECT_EQ(address({.loginflag = LOGINFLAG_QCS, .relay = relay}), "");
  EXPECT_EQ(address({.loginflag = LOGINFLAG_QCS, .srvinfo = server}), "");
  EXPECT_EQ(address({.loginflag = LOGINFLAG_QCS_LOCAL, .srvinfo = server, .relay = relay}), "");
}

}  // namespace
}  // namespace quorin
