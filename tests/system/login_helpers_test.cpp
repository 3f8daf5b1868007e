// QR codes, key wrapping and the host's tokens. The cipher texts were made with the openssl and
// base64 commands, under the default keys.
#include <ctime>
#include <string>

#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using testing::MatchesRegex;

// The first field, "qcodeid=q7", is ten characters long, and the cut results below rest on that.
constexpr const char* kQrText =
    "qcodeid=q7&curtime=2099-01-01 00:00:00&username=1001&pbxidentify=acme";
constexpr const char* kQrCode =
    "5fglIMfLLk|:2IO;5;YW1rg1K9NRJJwkPKPC-d2o{P|trfffwqpu-n45678HszNkJ8;NkOgcjqvYoP-KChWeP5H1t7Hx"
    "vZVM;t2k51s:YZK?";

// The encoded and the plain form must give the same text, so a caller need not know which one the
// camera delivered.
TEST(QrCode, IsDecodedUnlessItIsPlain) {
  char out[128];
  for (const char* code : {kQrCode, kQrText}) {
    EXPECT_EQ(pbxapp_decode_qrcode(code, out, sizeof out), 0);
    EXPECT_STREQ(out, kQrText);
    // Eleven bytes hold ten characters and the terminator, so the text is cut after "qcodeid=q7"
    // and the call still reports 0.
    EXPECT_EQ(pbxapp_decode_qrcode(code, out, 11), 0);
    EXPECT_STREQ(out, "qcodeid=q7");
  }
  // The buffer still holds the cut text here, so the empty string shows that a null code clears
  // it.
  EXPECT_EQ(pbxapp_decode_qrcode(nullptr, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
}

TEST(QrCode, IsFoundInALoginUrl) {
  // The package parameter is kQrCode percent-encoded, with %7C for | and %3B for ;, so it has to
  // be unescaped before it can be decoded.
  const char* url =
      "app://login?package=5fglIMfLLk%7C%3A2IO%3B5%3BYW1rg1K9NRJJwkPKPC-d2o%7BP%7Ctrfffwqpu-n45678"
      "HszNkJ8%3BNkOgcjqvYoP-KChWeP5H1t7HxvZVM%3Bt2k51s%3AYZK%3F";
  LoginInfo info{};
  EXPECT_EQ(pbxapp_parse_url(url, &info), 0);
  // The id of the QR code travels in the password field, where the login by QR code picks it up.
  EXPECT_STREQ(info.password, "q7");
  EXPECT_STREQ(info.pbxidentify, "acme");
  EXPECT_EQ(pbxapp_parse_url(nullptr, &info), -1);
  EXPECT_EQ(pbxapp_parse_url(url, nullptr), -1);
}

using QrCodeLogin = StartedUp;

TEST_F(QrCodeLogin, LeadsFromTheScannedTextToASession) {
  const std::string code =
      std::string("qcodeid=") + standin::kQrCodeId +
      "&curtime=2099-01-01 00:00:00&username=1001&ip=127.0.0.1&port=" + std::to_string(pbx.port());
  LoginInfo info{};
  ASSERT_EQ(pbxapp_parse_url(code.c_str(), &info), 0);
  ASSERT_EQ(pbxapp_login_by_qrcode(&info, NETWORK_LAN, &server_info, 0), 0);

  const auto sent = pbx.wait_for("LOGIN").record<LoginData>();
  EXPECT_STREQ(sent.logintype, "qrcode");
  EXPECT_STREQ(sent.password, standin::kQrCodeId);
  EXPECT_TRUE(Result<RingPriority>(pbxapp_get_ringpriority()));
}

TEST(CipherText, IsDecodedUnderTheCallersKey) {
  const char* key = "0123456789abcdef";
  char out[32];
  EXPECT_EQ(pbxapp_decode_base64_aes("UYp8CnTzx:e7ru5ItwvqEy??", out, sizeof out, key), 0);
  EXPECT_STREQ(out, "hello");
  // Base64 turns 5464 characters into 5464 / 4 * 3 = 4098 bytes, just over the limit. The result
  // is 0 with an empty text, which replaces the "hello" from before, whereas an empty input is
  // refused with -1.
  EXPECT_EQ(pbxapp_decode_base64_aes(std::string(5464, 'D').c_str(), out, sizeof out, key), 0);
  EXPECT_STREQ(out, "") << "more than 4096 bytes";
  EXPECT_EQ(pbxapp_decode_base64_aes("", out, sizeof out, key), -1);
  EXPECT_EQ(pbxapp_decode_base64_aes("UYp8", nullptr, sizeof out, key), -1);
  EXPECT_EQ(pbxapp_decode_base64_aes("UYp8", out, sizeof out, nullptr), -1);
}

// The wrapped key has 44 characters, so 45 bytes are the smallest buffer that takes it with its
// terminator. One byte less gives -1 and an empty string, since a key cut short would be useless,
// unlike the QR text above.
TEST(KeyWrapping, GivesTheWholeResultOrNone) {
  const char* wrapped = "-9VQiVRiVltp|7PHUS8SFTVr{Lp|X49gKq7I9Qk4ggW?";
  char out[45];
  EXPECT_EQ(pbxapp_encrypt_key("a key of 17 bytes", out, sizeof out), 0);
  EXPECT_STREQ(out, wrapped);
  EXPECT_EQ(pbxapp_encrypt_key("a key of 17 bytes", out, sizeof out - 1), -1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(pbxapp_decrypt_key(wrapped, out, sizeof out), 0);
  EXPECT_STREQ(out, "a key of 17 bytes");
}

// With no set issued there is nothing to compare with, and neither an empty nor a null token may
// pass as a match.
TEST(Tokens, NothingIsValidBeforeASetIsIssued) {
  char out[64];
  for (const char* token : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(pbxapp_verify_token(token), -1);
    EXPECT_EQ(pbxapp_refresh_token(token, out, sizeof out), -1);
  }
  EXPECT_EQ(pbxapp_generate_authinfo(nullptr), nullptr);
}

TEST(Tokens, OnlyTheLatestAreValid) {
  const std::time_t before = std::time(nullptr);
  const Result<AuthInfo> set(pbxapp_generate_authinfo("plug-in"));
  ASSERT_TRUE(set);
  EXPECT_STREQ(set->id, "plug-in");
  EXPECT_THAT(set->token, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_THAT(set->refreshtoken, MatchesRegex("[0-9a-f]{32}"));
  // The clock may tick during the call, so the expiry is held between the times taken before and
  // after it, each plus 3600 seconds.
  EXPECT_GE(std::stoll(set->expire), before + 3600);
  EXPECT_LE(std::stoll(set->expire), std::time(nullptr) + 3600);

  const std::string token = set->token;
  EXPECT_EQ(pbxapp_verify_token(token.c_str()), 0);
  // A token one character short, one character long and the refresh token of the same set all
  // fail, so the whole string and the kind of token both count.
  for (const std::string& other : {token.substr(0, 31), token + "0", {set->refreshtoken}}) {
    EXPECT_EQ(pbxapp_verify_token(other.c_str()), -1);
  }

  char fresh[64];
  // The two tokens are not interchangeable: the access token cannot renew itself, and a successful
  // refresh ends the access token before it.
  EXPECT_EQ(pbxapp_refresh_token(set->token, fresh, sizeof fresh), -1);
  ASSERT_EQ(pbxapp_refresh_token(set->refreshtoken, fresh, sizeof fresh), 0);
  EXPECT_EQ(pbxapp_verify_token(fresh), 0);
  EXPECT_EQ(pbxapp_verify_token(set->token), -1);

  // A set for another id replaces the first one entirely, so the refreshed token and the refresh
  // token of "plug-in" both end here.
  ASSERT_TRUE(Result<AuthInfo>(pbxapp_generate_authinfo("another")));
  EXPECT_EQ(pbxapp_verify_token(fresh), -1);
  EXPECT_EQ(pbxapp_refresh_token(set->refreshtoken, fresh, sizeof fresh), -1);
}

}  // namespace
}  // namespace quorin::test
