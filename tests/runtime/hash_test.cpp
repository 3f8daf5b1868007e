#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "runtime/md5.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "tests/support/scratch.h"

namespace quorin {
namespace {

std::string openssl_md5(std::string_view bytes) {
  unsigned char digest[16];
  EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_md5(), nullptr);
  return to_hex(view(digest, sizeof digest));
}

TEST(Hash, AgreesWithTheStandardsVectors) {
  const std::pair<const char*, const char*> md5_cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"}};
  for (const auto& [text, digest] : md5_cases) {
    char out[33];
    EXPECT_EQ(md5_hash(text, out), 0);
    EXPECT_STREQ(out, digest);
  }
  EXPECT_STREQ(HostPtr<char>(kp_sha1("")).get(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_STREQ(HostPtr<char>(kp_sha1("abc")).get(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(kp_sha1(nullptr), nullptr);
}

TEST(Hash, Md5PadsRightAtEveryLength) {
  for (std::string bytes; bytes.size() < 200; bytes += static_cast<char>(bytes.size() * 7)) {
    ASSERT_EQ(md5_hex(bytes), openssl_md5(bytes)) << bytes.size();
  }
}

TEST(Hash, SessionFormAppendsTheSuffixAndWipesItsContext) {
  kp_md5_context context;
  unsigned char digest[16];
  kp_md5_init(&context);
  kp_md5_update(&context, bytes_of("1001"), 4);
  kp_md5_update(&context, bytes_of("device"), 6);
  kp_md5_final(&context, digest);
  EXPECT_EQ(to_hex(view(digest, 16)),
            openssl_md5(std::string("1001device") + settings::kSessionSuffix));
  EXPECT_EQ(view(&context, sizeof context), std::string(sizeof context, '\0'));
}

// Every form counts in this context, so this stands for a file of 4 GiB, too slow to hash here.
TEST(Hash, LengthCarriesPastFourGibibytes) {
  kp_md5_context context;
  my_MD5Init(&context);
  context.count[0] = 0xfffffe00;
  context.count[1] = 7;
  my_MD5Update(&context, std::string(65, 'x').data(), 65);
  EXPECT_EQ(context.count[0], 8U);
  EXPECT_EQ(context.count[1], 8U);
}

TEST(Hash, FileSumCoversEveryPieceAndSparesTheBufferOnFailure) {
  const test::ScratchDir dir;
  char out[33] = "untouched";
  md5sum((dir / "file").c_str(), out);
  EXPECT_STREQ(out, "untouched");
  for (const size_t size : {0, 64, 16384, 50'001}) {
    test::put_file(dir / "file", std::string(size, 'q'));
    md5sum((dir / "file").c_str(), out);
    EXPECT_EQ(out, openssl_md5(std::string(size, 'q')));
  }
}

}  // namespace
}  // namespace quorin
