#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "standin/macos/desktop.h"
#include "tests/deskglue/host.h"

namespace {

const std::string kAsks =
    "log MAC热键复制 OC库触发\n"
    "check trust, options 1, prompt on\n";
const std::string kRefused = "log MAC热键复制 OC库触发 没有权限 弹出授权\n";
const std::string kGranted = "log MAC热键复制 OC库触发 已经授权\n";
const std::string kSends = "log MAC热键复制 OC库 模拟键盘发送\n";
const std::string kKeystroke = kSends +
                               "post 55 down\n"
                               "post 8 down +command\n"
                               "post 8 up +command\n"
                               "post 55 up\n"
                               "release 55 down\n"
                               "release 8 down\n"
                               "release 8 up\n"
                               "release 55 up\n";

class Deskglue : public testing::Test {
 protected:
  void SetUp() override {
    library_ = dlopen(DESKGLUE_LIBRARY, RTLD_NOW);
    ASSERT_NE(library_, nullptr) << dlerror();
  }

  void* library_ = nullptr;  // never closed: the runtime can't forget a class
};

TEST_F(Deskglue, UntrustedProcessIsPromptedAndPostsNothing) {
  desktop_reset(false);
  host_copy_to_pasteboard(1, true);
  EXPECT_EQ(desktop_journal(), kAsks + kRefused);
}

TEST_F(Deskglue, TrustedProcessPostsCommandCAndThenCallsTheBlock) {
  for (const int argument : {0, 1, -1}) {
    desktop_reset(true);
    host_copy_to_pasteboard(argument, true);
    EXPECT_EQ(desktop_journal(), kAsks + kGranted + kKeystroke + "block\n");
  }
}

TEST_F(Deskglue, BlockMayBeNil) {
  desktop_reset(true);
  host_copy_to_pasteboard(0, false);
  host_send_key_bord(false);
  EXPECT_EQ(desktop_journal(), kAsks + kGranted + kKeystroke + kKeystroke);
}

TEST_F(Deskglue, SendingDirectlyAsksForNoPermission) {
  desktop_reset(false);
  host_send_key_bord(true);
  EXPECT_EQ(desktop_journal(), kKeystroke + "block\n");
}

TEST_F(Deskglue, NoKeyIsLeftDownWhenAnEventCannotBeCreated) {
  desktop_reset(true);
  desktop_fail_event(4);
  host_send_key_bord(true);
  EXPECT_EQ(desktop_journal(), kSends + "release 55 down\nrelease 8 down\nrelease 8 up\n");
}

TEST_F(Deskglue, ExportsItsVersion) {
  const auto* number = static_cast<const double*>(dlsym(library_, "deskglueVersionNumber"));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(*number, 1.0);
  EXPECT_STREQ(static_cast<const char*>(dlsym(library_, "deskglueVersionString")),
               "@(#)PROGRAM:deskglue  PROJECT:deskglue-1\n");
}

}  // namespace
