// The texts of the directory and of the control port, in both directions.
#include <gmock/gmock.h>

#include "relay/control.h"
#include "relay/directory.h"
#include "relay/json_text.h"
#include "runtime/text.h"

namespace quorin {
namespace {

using testing::FieldsAre;
using testing::Optional;

// The key must be followed directly by a colon, and a quoted value is preferred to an earlier bare
// one. A quoted value ends at a quote, a closing brace or the end of the text, but not at a comma.
// A space after the colon makes the value a bare one, quotes included. The size of 8 leaves room
// for seven characters, and a longer value is refused instead of cut.
TEST(JsonScan, FindsTextsWithoutParsing) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> value;
  } cases[] = {
      {R"({"k":"a,b","x":1})", "a,b"},
      {R"({"k":12,"x":1})", "12"},
      {R"({"x":{"k":12}})", "12"},
      {R"({"k":1,"x":{"k":"quoted"}})", "quoted"},
      {R"({"k":"a}b"})", "a"},
      {R"({"k": "a"})", R"( "a")"},
      {R"({"k":"open)", "open"},
      {R"({"k":""})", ""},
      {R"({"k":)", ""},
      {R"({"k":"1234567"})", "1234567"},
      {R"({"k":"12345678"})", std::nullopt},
      {R"({"kk":1,"K":2,"k" :3})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(json_get_value_string(c.text, "k", 8), c.value) << c.text;
}

// A missing key, null and a value that is too long all give 0, so callers cannot tell them from a
// real 0. Fifteen characters are read and sixteen are not, leading zeros included. Reading stops
// at the first character that is no digit, so "-7x" is -7.
TEST(JsonScan, ReadsNumbersQuotedOrBare) {
  const std::pair<std::string_view, int> cases[] = {
      {R"({"k":11002})", 11002},
      {R"({"k":"11002"})", 11002},
      {R"({"k": -7x})", -7},
      {R"({"k":null})", 0},
      {R"({"x":5})", 0},
      {R"({"k":000000000000005})", 5},
      {R"({"k":0000000000000005})", 0},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(json_get_value_int(text, "k"), number) << text;
}

TEST(DirectoryText, RequestIsSignedAndEscaped) {
  DirectoryQuestion question{"PBX1", "device/1", "00ab00cd00ef0012", 1700000000};
  // Both requests below share this head, signature included: the signature does not depend on sn
  // or uuid.
  const std::string head = R"({"nonce": "00ab00cd00ef0012","timestamp": "1700000000",)"
                           R"("signature": "9a36761cdc850d35adadddcd1829247d9335d3a0",)";
  EXPECT_EQ(pbxapp_get_qcs_url_jsondata(question, "nineteen characters"),
            head + R"("data": {"sn": "PBX1","uuid": "device/1"}})");

  question.sn = R"(a","x":"\)";
  question.uuid = "\né";
  EXPECT_EQ(pbxapp_get_qcs_url_jsondata(question, "nineteen characters"),
            head + R"("data": {"sn": "a\",\"x\":\"\\","uuid": "\u000aé"}})");

  const std::string endless(1000, 'x');
  question.sn = endless;
  EXPECT_FALSE(pbxapp_get_qcs_url_jsondata(question, "nineteen characters"));
}

constexpr RelayBlock kKnown{"old", 1, 2, 3, "PBX1", "old lan", 4, "target", 2};

std::string describe(const RelayBlock& r) {
  return format("%s %d %d %d %s %s %d %s", r.qcsip, r.udtport, r.sipport, r.ctlport, r.pbxidentify,
                r.qcslocalip, r.qcslocalport, r.tunneltarget);
}

// The code is matched as text anywhere in the reply: a nested 200 counts even beside 2001 and
// 1001, whereas "code": 200 with a space does not. Once accepted, missing numbers are written as
// 0, while a missing, empty or overlong text keeps the old value, as with the address of 64
// characters. Result 1 is for code 1001; other codes give 0 like a success, so the result alone
// does not tell whether the block was filled.
TEST(DirectoryText, OnlyCode200WritesTheRelayBlock) {
  const std::string untouched = describe(kKnown);
  const struct {
    std::string reply;
    int result;
    int expire;
    std::string block;
  } cases[] = {
      {R"({"code":200,"data":{"expire":2,"ip":"192.0.2.1","quorinSipPort":12,"ctlPort":"13",)"
       R"("udtPort":15,"localIp":"10.0.0.1","localPort":16,"activeSn":"PBX2"}})",
       0, 2, "192.0.2.1 15 12 13 PBX2 10.0.0.1 16 target"},
      {R"({"ip":"192.0.2.1","activeSn":"","code":200})", 0, 0,
       "192.0.2.1 0 0 0 PBX1 old lan 0 target"},
      {R"({"code":200,"ip":")" + std::string(64, '1') + "\"}", 0, 0,
       "old 0 0 0 PBX1 old lan 0 target"},
      {R"({"code":2001,"a":{"code":1001},"b":{"code":200}})", 0, 0,
       "old 0 0 0 PBX1 old lan 0 target"},
      {R"({"code":1001,"ip":"192.0.2.1"})", 1, -1, untouched},
      {R"({"code":2001,"ip":"192.0.2.1"})", 0, -1, untouched},
      {R"({"code":10010})", 0, -1, untouched},
      {R"({"code": 200,"ip":"192.0.2.1"})", 0, -1, untouched},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    RelayBlock block = kKnown;
    // Starts at -1 because an accepted reply without "expire" writes 0, which would otherwise look
    // the same as no write.
    int expire = -1;
    EXPECT_EQ(read_directory_reply(c.reply, block, expire), c.result);
    EXPECT_EQ(expire, c.expire);
    EXPECT_EQ(describe(block), c.block);
  }
}

TEST(ControlText, RequestsHaveTheirFormAndCannotBeBrokenOutOf) {
  const Requester from{"device", "PBX1", 1700000000};
  EXPECT_EQ(rtp_request_text(from, "a84b@host"),
            R"({"req":"rtpinit2","uuid":"device","sn":"PBX1","callid":"a84b@host",)"
            "\"timestamp\":1700000000}\r\n");
  EXPECT_EQ(download_request_text(from, "/tmp/cdr.xml", 512),
            R"({"req":"httpdownload","uuid":"device","sn":"PBX1","file":"/tmp/cdr.xml","size":512,)"
            "\"timestamp\":1700000000}\r\n");

  // A quote in any of the texts must stay inside its string, or a call id could bring its own "sn"
  // into the request.
  const Requester odd{"d\"", "P\\", 1};
  EXPECT_EQ(rtp_request_text(odd, R"(x","sn":"y)"),
            R"({"req":"rtpinit2","uuid":"d\"","sn":"P\\","callid":"x\",\"sn\":\"y",)"
            "\"timestamp\":1}\r\n");
  // A raw line end in a file name would look like the one that closes the request, so it is
  // escaped.
  EXPECT_THAT(download_request_text(odd, "a\r\n\"", 0),
              testing::HasSubstr(R"("file":"a\u000d\u000a\"","size":0)"));
}

TEST(ControlText, ADownloadNeedsAnAddressAndAPort) {
  // Unlike the quoted values of the scan above, this address keeps its closing brace.
  EXPECT_THAT(read_download_reply(R"({"tcpport":7,"url":"https://r/a,b}"})"),
              Optional(FieldsAre("https://r/a,b}", 7)));
  // An address of 300 characters is cut to 255 and still accepted, and the name "httpurl" serves
  // as well as "url".
  EXPECT_THAT(read_download_reply(R"({"httpurl":")" + std::string(300, 'u') + R"(","tcpport":7})"),
              Optional(FieldsAre(std::string(255, 'u'), 7)));
  // An address whose closing quote is missing is refused too, since the reply may have been cut
  // off.
  for (const char* reply :
       {"", R"({"tcpport":7})", R"({"tcpport":7,"url":""})", R"({"tcpport":7,"url":"open)",
        R"({"tcpport":7,"url":)", R"({"url":"https://r/a"})"}) {
    EXPECT_FALSE(read_download_reply(reply)) << reply;
  }
}

}  // namespace
}  // namespace quorin
