#include "relay/frames.h"

#include <gmock/gmock.h>

#include "relay/ciphers.h"
#include "runtime/cipher.h"
#include "runtime/text.h"
#include "standin/keys.h"
#include "standin/relay/ciphers.h"
#include "tests/support/scratch.h"

namespace quorin {
namespace {

using namespace std::string_literals;
using test::from_hex;

// The ciphertexts in this file come from `openssl enc -aes-128-cbc` with the key as the IV.
constexpr std::string_view kKey = "0123456789abcdef";

// Only the first 16 bytes of a key matter, as the second case shows, and a shorter key is accepted
// too. A text of exactly 16 bytes grows to 32, because a whole block of padding is added; without
// it the receiver could not tell text from pad.
TEST(Ciphers, AesIsCbcWithTheKeyAsIvAndAlwaysPads) {
  const struct {
    std::string_view text, key, cipher;
  } cases[] = {
      {"OPTIONS", kKey, "16f2743790cde9581b00132180fdacd5"},
      {"OPTIONS", "0123456789abcdef and more", "16f2743790cde9581b00132180fdacd5"},
      {"OPTIONS", "abc", "72c2ca5e81567e1aa94f7e3ad3e3b37a"},
      {"sixteen letters!", kKey,
       "d3cb7031a463200629450f494f4967c6 4f83e4f2f3f73e2e6c159e2dbd1223aa"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aes_pkcs5_encrypt(c.text, c.key), from_hex(c.cipher)) << c.key;
    EXPECT_EQ(aes_pkcs5_decrypt(from_hex(c.cipher), c.key), c.text) << c.key;
  }
}

TEST(Ciphers, AesRefusesWhatNoPeerSendsOrTakes) {
  // The limit is on the text and not on the ciphertext: 4064 and 4065 bytes would both be padded
  // to 4080, yet the longer one is refused.
  EXPECT_EQ(aes_pkcs5_encrypt(std::string(4064, 'x'), kKey).value_or("").size(), 4080U);
  EXPECT_FALSE(aes_pkcs5_encrypt(std::string(4065, 'x'), kKey));
  EXPECT_FALSE(aes_pkcs5_encrypt("", kKey));

  EXPECT_FALSE(aes_pkcs5_decrypt("", kKey));
  EXPECT_FALSE(aes_pkcs5_decrypt(from_hex("16f2743790cde9581b00132180fdacd5 00"), kKey));
  // aes_cbc adds no pad, so these 16-byte texts end in '~' (126) and 'L' (76), neither of which is
  // a pad count from 1 to 16. The s suffix keeps the leading NUL in the string.
  for (const std::string& plain : {"fifteen letters~"s, "\0begins with NUL"s}) {
    EXPECT_FALSE(aes_pkcs5_decrypt(aes_cbc(Direction::kEncrypt, plain, kKey).value(), kKey));
  }
}

// The first 16 bytes end in a line feed, whose value 10 looks like a pad of ten. A check of the
// last byte alone would accept the reply after one block and cut it, so the whole pad has to be
// compared. The 34 bytes of text are padded to 48, and every shorter prefix must be refused.
TEST(Ciphers, AReplyIsWholeOnlyWithItsFullPad) {
  // The first block ends in a byte that would pass for a pad's count.
  const std::string text = "{\"tcpport\":12}\r\nand a second block";
  const std::string cipher = standin::seal(text, kKey);
  for (size_t size = 0; size < cipher.size(); ++size) {
    EXPECT_FALSE(decrypt_whole_reply(cipher.substr(0, size), kKey)) << size;
  }
  EXPECT_EQ(decrypt_whole_reply(cipher, kKey), text);
}

TEST(Ciphers, RsaTakes86BytesABlockAndOnlyAPublicKey) {
  // A 128-byte block with OAEP over SHA-1 has room for 128 - 2 * 20 - 2 = 86 bytes, so 87 bytes
  // need a second block and 173 a third. The final 'z' reveals a lost or misplaced tail.
  for (const auto& [length, blocks] : {std::pair{1, 1U}, {86, 1U}, {87, 2U}, {173, 3U}}) {
    const std::string text = std::string(length - 1, 'a') + 'z';
    const std::string cipher = pack_tunnel_ctl_data(text).value_or("");
    EXPECT_EQ(cipher.size(), blocks * 128);
    EXPECT_EQ(standin::open_with_relay_key(cipher), text);
  }

  const std::string private_key = test::file_text(standin::kRelayKeyFile);
  EXPECT_FALSE(rsa_oaep_encrypt("", settings::kRelayPublicKey));
  EXPECT_FALSE(rsa_oaep_encrypt("text", "no key"));
  EXPECT_FALSE(rsa_oaep_encrypt("text", private_key));
  // Shows that the key file itself can be read, so the refusal above is due to the kind of key.
  EXPECT_TRUE(RSA_create(private_key, RsaKeyKind::kPrivate));
  EXPECT_FALSE(RSA_create(settings::kRelayPublicKey, RsaKeyKind::kPrivate));
}

TEST(Frames, HaveTheirBytesOnTheWire) {
  EXPECT_EQ(pack_tunnel_heartbeat_data(), from_hex("00000003 00000000 0000000000000000"));
  // The length 0x16 is 22: four bytes of identity, two of line end and 16 of ciphertext. Numbers
  // are big-endian.
  EXPECT_EQ(pack_tunnel_sip_data("PBX1", "OPTIONS", kKey),
            from_hex("00000000 00000016 0000000000000000 50425831 0d0a"
                     "16f2743790cde9581b00132180fdacd5"));
  EXPECT_EQ(pack_tunnel_disconnect_req_data(kKey, 1700000000),
            from_hex("00000004 00000020 0000000000000000"
                     "530dfd5b4455b653c294cd6bb55d4c2c c4c22598f7489699ce488c531b77f8af"));

  const std::string device(63, 'd');
  // The text has 4 + 1 + 63 + 1 + 16 + 1 + 10 = 96 bytes and so takes two RSA blocks, 0x100 bytes.
  // OAEP is randomised, which is why the payload is opened instead of compared with fixed bytes.
  const std::string frame = pack_tunnel_connect_req_data("PBX1", device, kKey, 1700000000).value();
  EXPECT_EQ(frame.substr(0, 16), from_hex("00000001 00000100 0000000000000000"));
  EXPECT_EQ(standin::open_with_relay_key(frame.substr(16)),
            "PBX1:" + device + ":0123456789abcdef:1700000000");
}

TEST(Frames, WhatDoesNotFitIsRefusedAndNotCut) {
  EXPECT_TRUE(pack_tunnel_data(TUNNEL_SIP_DATA, std::string(4096, 'x')));
  EXPECT_FALSE(pack_tunnel_data(TUNNEL_SIP_DATA, std::string(4097, 'x')));

  const std::string message(4063, 'x');
  // For SIP data the limit covers the header: 16 + 14 + 2 + 4064 bytes of ciphertext make 4096.
  // One more byte of identity is refused, although pack_tunnel_data would still take that payload.
  EXPECT_EQ(pack_tunnel_sip_data(std::string(14, 'P'), message, kKey).value_or("").size(), 4096U);
  EXPECT_FALSE(pack_tunnel_sip_data(std::string(15, 'P'), message, kKey));
}

// The prefix decides, so a key that begins with "expire" is still accepted. The key is exactly 16
// characters, and 15 are a failure; one separator is skipped, and the address is cut to 63
// characters.
TEST(AuthReply, TellsAcceptanceFromEachRefusal) {
  const struct {
    std::string text;
    AuthReply::Result result;
    std::string key = "", address = "";
  } cases[] = {
      {"succ:0123456789abcdef:203.0.113.7", AuthReply::kAccepted, "0123456789abcdef",
       "203.0.113.7"},
      {"succ:0123456789abcdef", AuthReply::kAccepted, "0123456789abcdef"},
      {"succ:expire6789abcdef," + std::string(70, '1'), AuthReply::kAccepted, "expire6789abcdef",
       std::string(63, '1')},
      {"succ:0123456789abcde", AuthReply::kFailed},
      {"fail:expired", AuthReply::kExpired},
      {"fail:notstdtime", AuthReply::kClockRefused},
      {"", AuthReply::kFailed},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(read_auth_reply(c.text), testing::FieldsAre(c.result, c.key, c.address)) << c.text;
  }
}

using Frames = std::vector<std::pair<uint32_t, std::string>>;

// Returns false when the reassembly has given up.
bool feed(Reassembly& reassembly, std::string_view bytes, Frames& frames) {
  return reassembly.feed(
      bytes, [&](const TunnelData& frame) { frames.emplace_back(frame.frametype, frame.payload); });
}

TEST(Reassembly, NoFrameIsLostWhereverTheReadsFall) {
  // 8176 bytes is the largest payload that passes, 8192 with its header. Unknown types, empty
  // payloads and NUL bytes must come through unchanged, and the last eight header bytes are
  // ignored.
  const Frames sent = {{0, "PBX1\r\none"},
                       {3, ""},
                       {0, std::string(8176, 'x')},
                       {0, "no end"},
                       {0x01020304, "?"},
                       {0, std::string(4096, '\0')},
                       {3, ""}};
  std::string stream;
  for (const auto& [type, payload] : sent) {
    stream += from_hex(format("%08x %08zx ffffffffffffffff", type, payload.size())) + payload;
  }

  for (size_t first = 0; first <= stream.size(); ++first) {
    Reassembly reassembly;
    Frames received;
    // Up to the split and on from it, in reads as large as the task's.
    const std::string_view whole = stream;
    for (const std::string_view side : {whole.substr(0, first), whole.substr(first)}) {
      for (size_t offset = 0; offset < side.size(); offset += 4095) {
        ASSERT_TRUE(feed(reassembly, side.substr(offset, 4095), received)) << first;
      }
    }
    // Compared as a bool, so that a failure prints the split and not thousands of bytes.
    ASSERT_TRUE(received == sent) << "split at " << first;
    ASSERT_EQ(reassembly.buffered(), 0U);
  }
}

TEST(Reassembly, GivesUpAtAnImpossibleLengthButNotBeforeIt) {
  // 0x1ff1 is 8177, one above the largest payload. The second length is negative as a signed
  // 32-bit number, and the third wraps to 0 when the 16 header bytes are added. The frame before
  // the bad one is still delivered; afterwards even a good one is refused.
  for (const std::string length : {"00001ff1", "80000000", "fffffff0"}) {
    Reassembly reassembly;
    Frames received;
    const std::string good = from_hex("00000000 00000001 0000000000000000 41");
    const std::string bad = from_hex("00000000" + length + "0000000000000000");
    EXPECT_FALSE(feed(reassembly, good + bad + good, received)) << length;
    EXPECT_FALSE(feed(reassembly, good, received)) << length;
    EXPECT_EQ(received, (Frames{{0, "A"}}));
  }
}

}  // namespace
}  // namespace quorin
