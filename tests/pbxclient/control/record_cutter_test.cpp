#include "pbxclient/control/record_cutter.h"

#include <gmock/gmock.h>

#include "runtime/text.h"
#include "tests/pbxclient/control/ciphertexts.h"

namespace quorin::test {
namespace {

using testing::ElementsAre;
using Records = std::vector<std::string>;

const std::string kEnd = "\r\n\r\n";
const std::string kOrdinary = encrypted(R"(<notify sid="1" eventid="2010" length="0"></notify>)");

Records cut(std::string_view stream, std::string_view key, size_t piece) {
  RecordCutter cutter;
  Records records;
  for (size_t at = 0; at < stream.size(); at += piece) {
    cutter.append(stream.substr(at, piece));
    while (auto record = cutter.next(key)) records.push_back(*record);
  }
  return records;
}

// Wherever the reads fall, and with nothing behind the last record to help.
void expect_records(const std::string& stream, const Records& records,
                    std::string_view key = kKey) {
  for (size_t piece = 1; piece <= stream.size(); ++piece) {
    ASSERT_EQ(cut(stream, key, piece), records) << "in pieces of " << piece;
  }
}

void expect_whole(const std::string& text) {
  const std::string record = encrypted(text);
  expect_records(record + kEnd + kOrdinary + kEnd + record + kEnd, {record, kOrdinary, record});
}

TEST(RecordCutter, PlainRecordsAreCutAtEachSeparator) {
  expect_records("<a/>\r\n\r\n\r\n\r\n<b>\r\n</b>\r\n\r\n\r\n<c/>\r\n\r\n<unfinished>\r\n\r",
                 {"<a/>", "<b>\r\n</b>", "<c/>"}, "");
}

TEST(RecordCutter, CiphertextEndingInCrLfIsNotCutShort) {
  for (const char* pattern : {"<rsp a='1234567'>%07d</rsp>", "<rsp a='1234567'>%09d</rsp>"}) {
    const std::string text = ending_in_crlf([&](int n) { return format(pattern, n); });
    ASSERT_TRUE(encrypted(text).ends_with("\r\n"));
    expect_whole(text);
  }
}

TEST(RecordCutter, SeparatorWithinCiphertextEndsNothing) {
  const std::string head = "<rsp><a>1234</a>";  // one block, which ends as a tag does
  for (size_t offset = 0; offset + kEnd.size() <= kAesBlockSize; ++offset) {
    SCOPED_TRACE(offset);
    expect_whole(head + block_encrypting_to(kEnd, offset) + "</rsp>");
  }
  expect_whole(head + block_encrypting_to("\r\n", 14) + block_encrypting_to("\r\n", 0) + "</rsp>");
}

TEST(RecordCutter, TextWithoutPaddingEndsAtOnce) {
  for (const char* text : {"<rsp>12345</rsp>", "<rsp a='12345'/>", "<RSP>1</RSP >\r\n ",
                           "<notify>123456789012345</notify>"}) {
    ASSERT_EQ(strlen(text) % kAesBlockSize, 0u);
    expect_whole(text);
  }
}

TEST(RecordCutter, StrayRecordCostsNoOther) {
  const std::string strays[] = {
      "",
      "x",
      "<notify sid='1' eventid='2010' length='0'/>",
      "a plain line\r\n",
      encrypted("not XML at all"),
      encrypted("<rsp>unfinished."),  // neither padded nor closed
      kOrdinary.substr(0, 37),
  };
  for (const std::string& stray : strays) {
    const std::string stream = stray + kEnd + kOrdinary + kEnd + stray + kEnd + kOrdinary + kEnd;
    for (size_t piece = 1; piece <= stream.size(); ++piece) {
      ASSERT_THAT(cut(stream, kKey, piece), testing::Contains(kOrdinary).Times(2))
          << to_hex(stray) << " in pieces of " << piece;
    }
  }
}

TEST(RecordCutter, KeyMayChangeBetweenRecordsOfOneRead) {
  RecordCutter cutter;
  cutter.append("<rsp/>" + kEnd + kOrdinary + kEnd);
  EXPECT_EQ(cutter.next(""), "<rsp/>");
  EXPECT_EQ(cutter.next(kKey), kOrdinary);
  EXPECT_EQ(cutter.held(), 0u);
}

TEST(RecordCutter, RecordAndSeparatorMustFitTheLimit) {
  EXPECT_THAT(cut(std::string(4'095'996, 'x') + kEnd + "y" + kEnd, "", 1400),
              ElementsAre(testing::SizeIs(4'095'996), "y"));

  RecordCutter cutter;
  cutter.append(std::string(4'095'997, 'x') + "\r\n");
  EXPECT_EQ(cutter.next(""), std::nullopt);
  EXPECT_FALSE(cutter.is_full());
  cutter.append("\r\n");
  EXPECT_EQ(cutter.next(""), std::nullopt);
  EXPECT_TRUE(cutter.is_full());
}

}  // namespace
}  // namespace quorin::test
