#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "schema/xml.h"

namespace quorin {
namespace {

using namespace std::string_literals;

// Reads from a heap block of exactly the text's size, where the sanitizer sees any step too far.
template <class T>
bool read(T& record, std::string_view xml) {
  const std::vector<char> exact(xml.begin(), xml.end());
  return read_record(record, {exact.data(), exact.size()});
}

std::string repeat(std::string_view text, size_t times) {
  std::string result;
  while (times-- > 0) result += text;
  return result;
}

struct Case {
  std::string xml;
  const char* outcome;  // "ok" or "failed", and then the three members of a Call
};

void expect_outcomes(std::initializer_list<Case> cases) {
  for (const Case& each : cases) {
    Call call{9, "old", 9};
    const std::string verdict = read(call, each.xml) ? "ok " : "failed ";
    EXPECT_EQ(verdict + std::to_string(call.status) + "," + call.number + "," +
                  std::to_string(call.callflag),
              each.outcome)
        << each.xml.substr(0, 200);
  }
}

TEST(Reader, FirstElementIsTheRecordWhateverItsName) {
  expect_outcomes({
      {"<Call><status>1</status><number>n</number><callflag>2</callflag></Call>", "ok 1,n,2"},
      {"<Other><status>1</status></Third>", "ok 1,,0"},
      {"\xEF\xBB\xBF<?xml version='1.0'?>\r\n<!-- <a> -->\t<R><status>1</status></R>", "ok 1,,0"},
      {"<R><status>1</status></R><R><callflag>2</callflag></R> <&", "ok 1,,0"},
      {"<R></R>", "ok 0,,0"},
      {"<R a='1' /><status>1</status>", "ok 0,,0"},
  });
}

TEST(Reader, TextWithoutAnElementLeavesTheRecordUntouched) {
  for (const char* xml : {"", " \n", "text", "<", "<R", "<R a='>", "</R>", "<!-- <R/> -->", "<?"}) {
    expect_outcomes({{xml, "failed 9,old,9"}});
  }
}

TEST(Reader, ChildrenAreMatchedByNameOnce) {
  expect_outcomes({
      {"<R><callflag>2</callflag><number>n</number><status>1</status></R>", "ok 1,n,2"},
      {"<R><status>1</status><status>bad</status><number/><number>n</number></R>", "ok 1,,0"},
      {"<R><Status>1</Status><statu>1</statu><statuses>1</statuses></R>", "ok 0,,0"},
      {"<p:R><p:status>1</p:status></p:R>", "ok 1,,0"},
      {"<R><x><status>5</status><y/></x><z/><status>1</status></R>", "ok 1,,0"},
      {"<R><x>&<![CDATA[</x>]]><!--</x>--></x><status>1</status></R>", "ok 1,,0"},
      {"<R>\r\n <!-- c --><status\n>1</status >\t<?p ?>&#32;<number>n</number> </R>", "ok 1,n,0"},
      {"<R id='a'><number xsi:nil=\"true\" href = '#a/>\"'>n</number></R>", "ok 0,n,0"},
  });
}

TEST(Reader, CharacterDataInTheRecordEndsItsMembers) {
  expect_outcomes({
      {"<R><status>1</status>x<callflag>2</callflag></R>", "ok 1,,0"},
      {"<R><status>1</status><![CDATA[x]]><callflag>2</callflag></R>", "ok 1,,0"},
      {"<R><status>1</status>x<callflag>2</callflag>", "failed 1,,0"},
  });
}

TEST(Reader, RefusedMemberEndsTheReadAndKeepsThoseBefore) {
  const auto with_number = [](const std::string& number) {
    return "<R><status>1</status><number>" + number + "</number><callflag>2</callflag></R>";
  };
  expect_outcomes({
      {with_number(repeat("n", 64)), "failed 1,,0"},
      {with_number(repeat("&amp;", 64)), "failed 1,,0"},
      {with_number(repeat("n&lt;", 5000)), "failed 1,,0"},
      {"<R><number>n</number><status>12ab</status><callflag>2</callflag></R>", "failed 12,n,0"},
      {"<R><number>n</number><status/><callflag>2</callflag></R>", "failed 0,n,0"},
  });
}

TEST(Reader, TextThatEndsAnywhereInsideTheRecordFails) {
  const std::string xml =
      "<R a = '1'><!--c--><status>1</status><x><y/></x><?p?>"
      "<number>&amp;\xE4\xB8\xAD<b>t</b><![CDATA[\xC3\xA9]]></number></R>";
  const size_t number_closed = xml.rfind("</R>");
  for (size_t length = 0; length <= xml.size(); ++length) {
    Call call{};
    EXPECT_EQ(read(call, xml.substr(0, length)), length == xml.size()) << length;
    EXPECT_STREQ(call.number, length >= number_closed ? "&-<b>t</b>\xE9" : "") << length;
  }
}

TEST(Reader, DeepNestingTakesNoStack) {
  const std::string deep = repeat("<a>", 500'000) + repeat("</a>", 500'000);
  expect_outcomes({
      {"<R>" + deep + "<status>1</status></R>", "ok 1,,0"},
      {"<R><status>1" + deep + "</status><number>" + deep + "</number></R>", "failed 1,,0"},
  });
}

TEST(Reader, EachCharacterOfATextBecomesOneByte) {
  const std::pair<std::string, std::string> cases[] = {
      {" a\r\n\t>\"' ", " a\r\n\t>\"' "},
      {"&lt;&gt;&amp;&quot;&apos;&amp;lt;", "<>&\"'&lt;"},
      {"&#65;&#x42;&#X4a;&#xe9;", "ABJ\xE9"},
      {"&#x4E2D;&#20013;&#x1F641;", "--A"},
      {"&nbsp;&Agrave;&times;&szlig;&eacute;&yuml;", "\xA0\xC0\xD7\xDF\xE9\xFF"},
      {"&euro;&AMP;&;&#;&#x;&#1z;&#-1;", repeat("\x7F", 7)},
      {"&abcdefghi;", "\x7Fhi;"},
      {"\xC3\xA9\xC2\xA0\xD0\x96", "\xE9\xA0\x16"},
      {"\xE4\xB8\xAD\xF0\x9F\x99\x81", "-A"},
      {"\xF8\x80\x80\x81\x82\xFC\x80\x80\x80\x81\x83", "BC"},
      {"\xE9t\x80.\xFF", "\xE9t\x80.\xFF"},
      {"\xC0\xBC/number>", "</number>"},  // an overlong '<' is not markup
      {"<![CDATA[&amp;</number>]\xC3\xA9]]]>.", "&amp;</number>]\xE9]."},
      {"a<!-- </number> -->b<?p </number> ?>c", "abc"},
      {"a<b c='>'><number>&lt;</number><br/></b>z", "a<b c='>'><number><</number><br/></b>z"},
  };
  for (const auto& [written, bytes] : cases) {
    Call call{};
    EXPECT_TRUE(read(call, "<R><number>" + written + "</number></R>")) << written;
    EXPECT_EQ(call.number, bytes) << written;
  }
}

TEST(Reader, IntMustBeAWholeDecimalInRange) {
  const struct {
    std::string text;
    bool accepted;
    int stored;
  } cases[] = {
      {" \x01\n42\t ", true, 42},
      {"+7", true, 7},
      {"-0", true, 0},
      {repeat("0", 2000) + "10", true, 10},
      {"2147483647", true, INT_MAX},
      {"-2147483648", true, INT_MIN},
      {"&#32;&#x31;<!--c-->2<![CDATA[3]]>", true, 123},
      {"5<b>6</b>x", true, 5},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"- 1", false, 0},
      {"+-1", false, 0},
      {"x1", false, 0},
      {"0x1F", false, 0},
      {"-1.5", false, -1},
      {"1 2", false, 1},
      {"<b>1</b>", false, 0},
      {"2147483648", false, INT_MIN},
      {"-2147483649", false, INT_MAX},
      {"4294967301", false, 5},
      {"18446744073709551623", false, 7},
  };
  for (const auto& each : cases) {
    ContactVersion record{99};
    EXPECT_EQ(read(record, "<R><version>" + each.text + "</version></R>"), each.accepted)
        << each.text;
    EXPECT_EQ(record.version, each.stored) << each.text;
  }
}

TEST(Reader, WritesNothingBehindTheNulOfAText) {
  OriginateRsp record{"#######", "#######"};
  EXPECT_FALSE(read(record, "<R><actionid>ab</actionid><success>12345678</success></R>"));
  EXPECT_EQ(std::string(record.actionid, 7), "ab\0####"s);
  EXPECT_EQ(std::string(record.success, 7), "\0######"s);
}

TEST(Reader, LeavesThePayloadOfAnEventAlone) {
  int payload = 0;
  EventData event{1, 2, &payload, 3, 4, 5};
  EXPECT_TRUE(read(event, "<R><len>8</len><data>0</data><curnotify>6</curnotify></R>"));
  EXPECT_EQ(event.data, &payload);
  EXPECT_EQ(event.len, 8);
  EXPECT_EQ(event.contactversion, 0);
  EXPECT_EQ(event.curnotify, 6);
}

}  // namespace
}  // namespace quorin
