#include "pbxclient/control/message.h"

#include <gmock/gmock.h>

#include "pbxclient/control/elements.h"
#include "pbxclient/control/engine.h"
#include "pbxclient/control/notifications.h"
#include "tests/support/scratch.h"

namespace quorin::test {
namespace {

bool is_dropped(const std::string& text) {
  return std::holds_alternative<std::monostate>(data_parse_main(text));
}

TEST(Message, ReplyNamesItsRequest) {
  const std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
      <RSP rspid="200" sessionid="s" cseq="105 GET_EXT_STATUS" cnt="3"><x cnt="9"/></RSP>)";
  const Reply reply = std::get<Reply>(data_parse_main(text));
  EXPECT_EQ(reply.type, 7);
  EXPECT_EQ(reply.cseq, 105);
  EXPECT_THAT(reply.param, testing::FieldsAre("200", "s", "105 GET_EXT_STATUS", "3", text));

  const Message unnumbered = data_parse_main("<rsp rspid='' sessionid='' cseq='105LOGIN'/>");
  EXPECT_EQ(std::get<Reply>(unnumbered).cseq, 0);
}

TEST(Message, NotificationCountsOneUnlessItSaysOtherwise) {
  const auto parse = [](const std::string& more) {
    return std::get<Notification>(
        data_parse_main("<Notify sid='' eventid='2001' length='12' " + more + "/>"));
  };
  EXPECT_THAT(parse(""), testing::FieldsAre(2001, 12, 1, testing::_));
  EXPECT_EQ(parse("cnt='7'").cnt, 7);
}

TEST(Message, AnythingElseIsDroppedInSilence) {
  const std::string notify = "<notify sid='1' eventid='2010' length='0'>";
  testing::internal::CaptureStderr();
  for (const std::string& text : std::vector<std::string>{
           "", "<", notify, " " + notify + "</notify>", notify + "</notify><more/>",
           notify + "\xff</notify>", notify + "<a></notify>",
           "<?xml version='1.0' encoding='Shift_JIS'?>" + notify + "\x81\x01</notify>",
           "<notify eventid='2010' length='0'/>", "<notify sid='1' length='0'/>",
           "<notify sid='1' eventid='2010'/>", "<rsp sessionid='s' cseq='1 LOGIN'/>",
           "<rsp rspid='200' cseq='1 LOGIN'/>", "<rsp rspid='200' sessionid='s' cseq='1 WHAT'/>",
           "<req rspid='200' sessionid='s' cseq='1 LOGIN' sid='1' eventid='1' length='0'/>"}) {
    EXPECT_TRUE(is_dropped(text)) << text;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Message, NoEntityIsExpandedAndNoFileLoaded) {
  const ScratchDir directory;
  put_file(directory / "outside.dtd", "<!ATTLIST notify eventid CDATA '2010'>");
  const std::string outside = "SYSTEM 'file://" + directory / "outside.dtd" + "'";
  const std::string without_id = "<notify sid='1' length='0'/>";

  EXPECT_TRUE(
      is_dropped("<!DOCTYPE notify [<!ENTITY e '2010'>]>"
                 "<notify sid='1' eventid='&e;' length='0'/>"));
  EXPECT_TRUE(is_dropped("<!DOCTYPE notify " + outside + ">" + without_id));
  EXPECT_TRUE(is_dropped("<!DOCTYPE notify [<!ENTITY % e " + outside + ">%e;]>" + without_id));
  EXPECT_FALSE(is_dropped("<notify sid='1' eventid='2010' length='0'>&amp;&#233;</notify>"));
}

TEST(Message, OnlyTheStatus200IsSuccess) {
  EXPECT_EQ(status_code("200"), 0);
  EXPECT_EQ(status_code("403"), 403);
  for (const char* rspid : {"0", "-1", "ok", ""}) EXPECT_EQ(status_code(rspid), -4) << rspid;
}

TEST(Notification, ListCountHasACeiling) {
  const auto length = [](int id, int count) {
    const auto content = read_notification({id, 12, count, "<notify/>"});
    return content ? content->len : -1;
  };
  for (const auto& [id, size] : {std::pair{2001, 72}, {2002, 72}, {3002, 1144}}) {
    const int most = (64 << 20) / size;
    EXPECT_EQ(length(id, 0), 0);
    EXPECT_EQ(length(id, most), most * size);
    for (const int count : {-1, most + 1, INT_MAX}) EXPECT_EQ(length(id, count), -1) << count;
  }
}

TEST(Elements, ListEndsAtItsRoomOrAtTheFirstElementThatIsMissing) {
  const std::string two =
      "<ExtStatus><status>1</status></ExtStatus><other/>"
      "<ExtStatus><status>2</status></ExtStatus>";
  ExtStatus records[3]{};
  EXPECT_EQ(read_list(two, std::span(records, 1)), 1u);
  EXPECT_EQ(records[1].status, 0);
  EXPECT_EQ(read_list(two + "<ExtStatus><status>3</status>", std::span<ExtStatus>(records)), 2u);
  EXPECT_EQ(records[1].status, 2);
  EXPECT_EQ(records[2].status, 0);
  EXPECT_EQ(read_list("</ExtStatus>", std::span<ExtStatus>(records)), 0u);
}

}  // namespace
}  // namespace quorin::test
