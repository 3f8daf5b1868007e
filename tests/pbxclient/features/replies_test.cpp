#include "pbxclient/features/replies.h"

#include <gtest/gtest.h>

#include <string>

namespace quorin {
namespace {

// "extension/status/presenceid" of each record of the array, then the count that a host would see.
std::string shown(List<ExtStatus> list) {
  if (!list.records) return "none";
  std::string text;
  for (const ExtStatus& item : list.room()) {
    text += format("%s/%d/%d ", item.extension, item.status, item.presenceid);
  }
  int count = -1;
  const HostPtr<ExtStatus> released(list.release(count));
  return text + std::to_string(count);
}

TEST(CompactStatus, IsReadItemByItemUpToTheCount) {
  const std::string long_name(70, 'e');
  const struct {
    const char* cnt;
    std::string reply;
    std::string expected;
  } cases[] = {
      {"2", "<rsp>ExtensionStatus=1001:0:1;1002::2;</rsp>", "1001/0/1 1002/2/0 2"},
      {"1", "ExtensionStatus=1001:4:1:9:9;1002:1:1;", "1001/4/1 1"},
      {"3", "ExtensionStatus=;:::;1003;", "/0/0 /0/0 1003/0/0 3"},
      {"4", "ExtensionStatus=::1001:3:2;1002:3:2:::;1003::::7;1004:6;",
       "1001/3/2 1002/3/2 1003/7/0 1004/6/0 4"},
      {"1", "ExtensionStatus=" + long_name + ":-1:x;", long_name.substr(0, 63) + "/-1/0 1"},
      {"2", "ExtensionStatus=1001:1:1;1002:1:1", "1001/1/1 /0/0 -1"},
      {"1", "1001:1:1;", "none"},
      {"0", "ExtensionStatus=1001:1:1;", "none"},
      {"-1", "ExtensionStatus=1001:1:1;", "none"},
      {"", "ExtensionStatus=1001:1:1;", "none"},
  };
  for (const auto& [cnt, reply, expected] : cases) {
    EXPECT_EQ(shown(read_compact_status(cnt, reply)), expected) << cnt << " " << reply;
  }
}

TEST(CompactStatus, ItemOfMillionsOfFieldsIsReadLikeAShortOne) {
  const std::string gap(2'000'000, ':');
  std::string tail(2'000'000, ':');
  for (size_t at = 1; at < tail.size(); at += 2) tail[at] = '9';
  const std::string reply =
      "ExtensionStatus=" + gap + "1001" + gap + "5" + gap + "2" + tail + ";1002:1:0;";
  EXPECT_EQ(shown(read_compact_status("2", reply)), "1001/5/2 1002/1/0 2");
}

TEST(ReplyList, ArrayStaysWithin64MiB) {
  // 65,536 records of 1,024 bytes.
  EXPECT_TRUE(read_element_list<PbxPresence>("65536", "").records);
  EXPECT_FALSE(read_element_list<PbxPresence>("65537", "").records);
  EXPECT_FALSE(read_element_list<PbxPresence>("4294967297", "").records);
  EXPECT_FALSE(read_compact_status("932068", "ExtensionStatus=1001:1:1;").records);
}

TEST(PhotoReply, ChecksumMustBeExactlyThatOfTheBytes) {
  const auto verdict = [](const std::string& before, const std::string& behind) {
    return read_photo(before + "<photodata>[YLl</photodata>" + behind).verdict;
  };
  const std::string sum = "900150983cd24fb0d6963f7d28e17f72";
  EXPECT_EQ(verdict("<md5sum>" + sum + "</md5sum>", ""), PhotoReply::kSound);
  EXPECT_EQ(verdict("", "<md5sum>" + sum + "0</md5sum>"), PhotoReply::kChecksumDiffers);
  EXPECT_EQ(verdict("", "<md5sum></md5sum>"), PhotoReply::kChecksumDiffers);
  EXPECT_EQ(verdict("</md5sum>", "<md5sum>" + sum), PhotoReply::kChecksumUnclosed);
  EXPECT_EQ(read_photo("</photodata>[YLl<photodata>").verdict, PhotoReply::kNoPhoto);
}

}  // namespace
}  // namespace quorin
