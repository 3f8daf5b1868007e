/*
 * Checks how a request becomes bytes for the PBX: the XML text is written first, then sealed with
 * the current key and closed with CR LF CR LF. Since that terminator can also turn up inside
 * ciphertext, some cases construct such texts and check that sealing avoids the clash. Others
 * cover method names, which encryption each request may use, and which texts stay out of the log.
 */
#include "pbxclient/control/envelope.h"

#include <gmock/gmock.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "runtime/text.h"
#include "tests/pbxclient/control/ciphertexts.h"
#include "tests/support/scratch.h"

namespace quorin::test {
namespace {

const Keys kAes{ENCRYPT_AES, nullptr, std::string(kKey)};

// Passes the public half through PEM, as a key received as text would be. The private half is
// dropped on return, so tests can check the size of a sealed request but not decrypt it. The text
// belongs to the BIO and must be parsed while that lives.
Keys rsa_keys(int bits) {
  const Owned<EVP_PKEY, EVP_PKEY_free> pair(EVP_RSA_gen(bits));
  const Owned<BIO, BIO_free> pem(BIO_new(BIO_s_mem()));
  PEM_write_bio_PUBKEY(pem.get(), pair.get());
  char* text = nullptr;
  const size_t size = BIO_get_mem_data(pem.get(), &text);
  auto key = RsaKey::from_public_pem({text, size});
  return {ENCRYPT_RSA, std::make_shared<const RsaKey>(std::move(key.value())), ""};
}

TEST(Methods, EveryNameIsTypedAsItselfThoughItMayContainAnother) {
  // The range is written out, so a request type with a code above 53 is not covered until the
  // bound is raised.
  for (int code = 0; code <= 53; ++code) {
    const auto type = static_cast<RequestType>(code);
    EXPECT_EQ(get_response_type("105 " + std::string(method_name(type))), type) << code;
  }
  EXPECT_EQ(get_response_type("105 NO_SUCH_METHOD"), std::nullopt);
}

TEST(Envelope, HasTheBytesThatThePbxExpects) {
  // Without an element name the body is taken as finished XML, so its entity is not escaped a
  // second time.
  EXPECT_EQ(write_envelope(CHANGEAESKEY, "s1", 101, "<A>&amp;</A>", ""),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<req method=\"EXCHANGEAESKEY\" sessionid=\"s1\" cseq=\"101 EXCHANGEAESKEY\">\n"
            "<A>&amp;</A>\n</req>\n");
  // With an element name the body is plain text: ampersands and angle brackets are escaped, while
  // the quote stays.
  EXPECT_EQ(write_envelope(GET_USER_PHOTO, "s1", 102, "a&b</filepath>\"", "filepath"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<req method=\"GET_USER_PHOTO\" sessionid=\"s1\" cseq=\"102 GET_USER_PHOTO\">\n"
            "  <filepath>a&amp;b&lt;/filepath&gt;\"</filepath>\n</req>\n");
  // Made with the openssl command.
  EXPECT_EQ(seal_envelope(write_envelope(HEARTBEAT, "s1", 103, "", ""), kAes),
            from_hex("23b191be46d5871431754b7ffcc97504fc72741e1f0ed2d748bdabbe1d7da944"
                     "e5ebdebfa9975f7b7879977648af54503f3bb227ad57590cc3768de6436d7819"
                     "58e69dd9be871dc613a2918ee212ec8c079f90fbd8a6fac4920bc4d097096575"
                     "17767e2ca64e6009f56ad7c28ba986b3"
                     " 0d0a0d0a"));
}

TEST(Envelope, OnlyTheNextStepIsAllowedBeforeTheAesKey) {
  // Unencrypted allows only PUBLICKEY, RSA only CHANGEAESKEY, and AES all four listed here.
  for (const RequestType type : {PUBLICKEY, CHANGEAESKEY, LOGIN, LOGOUT}) {
    EXPECT_EQ(check_req_encrypt_correct(type, ENCRYPT_NONE), type == PUBLICKEY);
    EXPECT_EQ(check_req_encrypt_correct(type, ENCRYPT_RSA), type == CHANGEAESKEY);
    EXPECT_TRUE(check_req_encrypt_correct(type, ENCRYPT_AES));
  }
}

TEST(Envelope, CiphertextThatThePbxWouldCutWronglyIsMadeAnew) {
  const auto envelope = [](const std::string& body) {
    return write_envelope(HEARTBEAT, "s1", 103, body, "");
  };
  // Fills the block in which the body starts.
  const std::string filler(kAesBlockSize - (envelope("").size() - 8) % kAesBlockSize, ' ');
  for (std::string text :
       {ending_in_crlf([&](int n) { return envelope(filler + format("%07d", n)); }),
        envelope(filler + block_encrypting_to("\r\n\r\n", 5))}) {
    // Makes sure that the text really has the clash: the first terminator is found before the
    // ciphertext ends.
    ASSERT_LT((encrypted(text) + "\r\n\r\n").find("\r\n\r\n"), encrypted(text).size());
    const std::optional<std::string> record = seal_envelope(text, kAes);
    // One more line break after the XML declaration shifts what follows by a byte and so changes
    // its ciphertext. The insertion alters text itself, so sealing has to come first.
    EXPECT_EQ(record, encrypted(text.insert(text.find('\n'), "\n")) + "\r\n\r\n");
  }
}

TEST(Envelope, RsaRequestMustBeShorterThanAKeyThatCouldBeRead) {
  const Keys keys = rsa_keys(1024);
  // A 1024-bit key gives 128 bytes, plus four for the terminator. PKCS#1 v1.5 padding would leave
  // room for only 117, so 120 also shows that it is not in use.
  EXPECT_EQ(seal_envelope(std::string(120, '<'), keys).value_or("").size(), 128u + 4);
  EXPECT_EQ(seal_envelope(std::string(128, '<'), keys), std::nullopt);
  EXPECT_EQ(seal_envelope("<req/>", {ENCRYPT_RSA, nullptr, ""}), std::nullopt);
}

TEST(Envelope, TextWithASecretIsKeptFromTheLog) {
  for (const std::string name :
       {"sippasswd", "sipencryptpass", "password", "md5password", "srvaeskey", "key", "httpkey",
        "imtoken", "imappkey", "confvalue", "c2value", "tokenid", "token2id", "oldpwd", "newpwd",
        "devicemark"}) {
    EXPECT_EQ(loggable_text("<rsp><" + name + ">secret</" + name + "></rsp>"), "") << name;
  }
  // A tail cut from a longer text no longer shows which element it belonged to, so it is withheld
  // too.
  EXPECT_EQ(loggable_text("ecret</rsp>"), "");
  // A photo reply is logged by its method name alone, without its data.
  EXPECT_EQ(loggable_text("<rsp cseq='1 GET_USER_PHOTO'>AAAA</rsp>"), "GET_USER_PHOTO");
  EXPECT_EQ(loggable_text("<rsp><status>1</status></rsp>"), "<rsp><status>1</status></rsp>");
}

}  // namespace
}  // namespace quorin::test
