#include "runtime/codecs.h"

#include <gtest/gtest.h>

#include <quorin/utils.h>

#include "runtime/text.h"
#include "tests/support/scratch.h"

namespace quorin {
namespace {

TEST(Base64, IsTheStandardRaisedByTwo) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""}, {"a", "[S??"}, {"ab", "[YK?"}, {"abc", "[YLl"}, {test::from_hex("fbffbf"), "-1-1"}};
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(to_base64(bytes), text);
    EXPECT_EQ(from_base64(text), bytes);
  }
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  EXPECT_EQ(from_base64(to_base64(every_byte)), every_byte);
}

TEST(Base64, DecodesOddTextsLeniently) {
  const std::pair<const char*, const char*> cases[] = {{"1", "fc"},        {"[S???????", "61"},
                                                       {"1?11", "fc0fff"}, {"1 11", "fc0fff"},
                                                       {"[S\x02Ll", "61"}, {"??", ""}};
  for (const auto& [text, hex] : cases) EXPECT_EQ(to_hex(from_base64(text)), hex) << text;
}

TEST(Base64, ExportedFormsReportSizesAndWriteNoTerminator) {
  unsigned char out[] = "######";
  int capacity = 2;
  EXPECT_EQ(encode_base64(bytes_of("a"), 1, out, &capacity), -1);
  EXPECT_EQ(capacity, 2);
  EXPECT_EQ(encode_base64(bytes_of("a"), 1, nullptr, &capacity), 0);
  EXPECT_EQ(capacity, 4);
  EXPECT_EQ(encode_base64(bytes_of("a"), 1, out, &capacity), 5);
  EXPECT_EQ(view(out, 6), "[S??##");
  EXPECT_EQ(decode_base64(bytes_of("[YLl"), 4, out, &capacity), 3);
  EXPECT_EQ(capacity, 3);
  EXPECT_EQ(view(out, 6), "abc?##");
}

TEST(Uri, EncodingEscapesWhatItMustAndNeverHalfway) {
  const struct {
    const char* in;
    int size, reserved;
    const char* out;
  } cases[] = {{"a b&/", 32, 1, "a%20b%26%2f"},
               {"a b&/", 32, 0, "a b&/"},
               {"\xc3\n%\x7f", 32, 0, "%c3%0a%\x7f"},
               {"ab c", 5, 1, "ab"},
               {"ab c", 6, 1, "ab%20"}};
  for (const auto& c : cases) {
    std::vector<char> out(c.size);
    EXPECT_STREQ(ast_uri_encode(c.in, out.data(), c.size, c.reserved), c.out);
  }
}

TEST(Uri, DecodingLeavesBrokenEscapes) {
  const std::pair<std::string, std::string> cases[] = {{"%41+%2b", "A +"}, {"50%", "50%"},
                                                       {"%4", "%4"},       {"%zz", "%zz"},
                                                       {"%9zx", "\tx"},    {"%%41", "%A"}};
  for (auto [text, decoded] : cases) {
    const unsigned char* end = utils_url_decode(writable_bytes_of(text));
    EXPECT_EQ(text.c_str(), decoded);
    EXPECT_EQ(end, bytes_of(text) + decoded.size());
  }
}

}  // namespace
}  // namespace quorin
