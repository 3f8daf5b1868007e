#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "schema/xml.h"

namespace quorin {
namespace {

constexpr size_t kAmple = 16384;

TEST(Writer, EveryMemberIsWrittenInOrderWithNothingBetween) {
  EXPECT_EQ(record_xml(ExtStatus{"1001", 0, 2}, kAmple),
            "<ExtStatus><extension>1001</extension><status>0</status>"
            "<presenceid>2</presenceid></ExtStatus>");
  EXPECT_EQ(record_xml(QcsDownload{"a/b.wav", "", "10.0.0.1", -1, INT_MIN, INT_MAX}, kAmple),
            "<QcsDownload><filepath>a/b.wav</filepath><type></type><ip>10.0.0.1</ip><port>-1</port>"
            "<cursize>-2147483648</cursize><endsize>2147483647</endsize></QcsDownload>");
  int payload = 0;
  EXPECT_EQ(record_xml(EventData{3002, 4, &payload, 7, 40, 20}, kAmple),
            "<EventData><eventid>3002</eventid><len>4</len><contactversion>7</contactversion>"
            "<totalnotify>40</totalnotify><curnotify>20</curnotify></EventData>");
}

TEST(Writer, EachByteHasOneWrittenForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"\t \"'~", "\t \"'~"},
      {"&<>", "&amp;&lt;&gt;"},
      {"\r\n", "&#xD;&#xA;"},
      {"\x01\x08\x0B\x0F\x10\x1F", "&#x1;&#x8;&#xB;&#xF;&#x10;&#x1F;"},
      {"\x7F\x80\x9F", "&#x7F;&#x80;&#x9F;"},
      {"\xA0\xBF\xC0\xE9\xFF", "\xC2\xA0\xC2\xBF\xC3\x80\xC3\xA9\xC3\xBF"},
      {"\xE4\xB8\x80", "\xC3\xA4\xC2\xB8&#x80;"},  // UTF-8 goes byte by byte
      {std::string("a\0b", 3), "a"},
  };
  for (const auto& [bytes, written] : cases) {
    AesKey record{};
    bytes.copy(record.key, sizeof record.key);
    EXPECT_EQ(record_xml(record, kAmple), "<AesKey><key>" + written + "</key></AesKey>");
  }
}

TEST(Writer, TextWithoutNulEndsBeforeItsLastByte) {
  OriginateRsp record;
  std::memset(record.actionid, 'a', sizeof record.actionid);
  std::memset(record.success, 's', sizeof record.success);
  EXPECT_EQ(record_xml(record, kAmple),
            "<OriginateRsp><actionid>aaaaaaa</actionid><success>sssssss</success></OriginateRsp>");
}

TEST(Writer, TextThatDoesNotFitIsCutAndReported) {
  const Call record{-12, "a&\xE9", 3};
  const std::string whole =
      "<Call><status>-12</status><number>a&amp;\xC3\xA9</number><callflag>3</callflag></Call>";
  for (size_t capacity = 0; capacity < whole.size() + 3; ++capacity) {
    SCOPED_TRACE(capacity);
    const bool fits = capacity > whole.size();
    std::string buffer(whole.size() + 8, '#');
    EXPECT_EQ(write_record(record, std::span(buffer).first(capacity)), fits);

    std::string expected = capacity ? whole.substr(0, capacity - 1) + '\0' : "";
    expected.resize(buffer.size(), '#');
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(record_xml(record, capacity), fits ? std::optional(whole) : std::nullopt);
  }
}

// <quorin/converters.h> promises hosts a buffer size that is always enough.
TEST(Writer, NoRecordTakesMoreThan13120Bytes) {
  size_t longest = 0;
  for (const RecordType* type : all_record_types()) {
    // As a text this is all six-character references, and as an int it has a sign and ten digits.
    const std::string record(type->size, '\x80');
    longest = std::max(longest, record_xml(*type, record.data(), kAmple).value().size());
  }
  EXPECT_EQ(longest, 13120u);
}

}  // namespace
}  // namespace quorin
