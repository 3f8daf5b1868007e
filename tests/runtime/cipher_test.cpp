/*
 * Checks the ciphers, the RSA calls and their behaviour once the process begins to exit. Results
 * are compared with published vectors or with OpenSSL called directly, then turned back into the
 * plaintext, so an error that cancels out between encrypting and decrypting still shows. The block
 * ciphers are pure functions of key and text, while the RSA tests read key files that their
 * fixture writes to a scratch directory. The exit can't be undone within a process, so its test
 * runs in a child that reports the broken rules through its error output and exit code.
 */
#define OPENSSL_SUPPRESS_DEPRECATED  // for RSA_free

#include "runtime/cipher.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <sys/socket.h>

#include <future>
#include <random>
#include <thread>

#include <quorin/cipher.h>
#include <quorin/hash.h>
#include <quorin/sqlite.h>

#include "runtime/codecs.h"
#include "runtime/ending.h"
#include "runtime/http.h"
#include "runtime/platform.h"
#include "runtime/rsa.h"
#include "runtime/text.h"
#include "tests/support/scratch.h"

namespace quorin {
namespace {

using test::from_hex;
using Bytes = HostPtr<unsigned char>;
using Rsa = Owned<RSA, RSA_free>;

// The reference result. The key doubles as the initialisation vector, which CBC needs and ECB
// ignores. OpenSSL reads as many key bytes as the cipher takes, so callers may pass a longer
// string. Padding is on, so input of whole blocks gains one more block.
std::string openssl_encrypt(const EVP_CIPHER* cipher, std::string_view key,
                            std::string_view plain) {
  const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context(EVP_CIPHER_CTX_new());
  // Room for a whole block of padding, the most that the final step can add.
  std::string out(plain.size() + 16, '\0');
  int body = 0;
  int last = 0;
  EVP_EncryptInit(context.get(), cipher, bytes_of(key), bytes_of(key));
  EVP_EncryptUpdate(context.get(), writable_bytes_of(out), &body, bytes_of(plain),
                    int(plain.size()));
  EVP_EncryptFinal(context.get(), writable_bytes_of(out) + body, &last);
  return out.substr(0, body + last);
}

// Wraps the exported call and takes over the buffer it returns. A refusal, which is a null
// pointer, becomes an empty optional.
std::optional<std::string> des3(int encrypt, const char* key, std::string_view in) {
  int length = -1;
  const Bytes out(kp_des_ecb3_encrypt_decrypt(encrypt, key, in.data(), int(in.size()), &length));
  if (!out) return std::nullopt;
  // Both directions leave a zero byte behind the data, but at different places: after the result
  // when encrypting, and at the length of the input when decrypting.
  EXPECT_EQ(out.get()[encrypt ? length : in.size()], 0);
  return std::string(view(out.get(), length));
}

TEST(Aes, AgreesWithFips197AndFillsWithZeros) {
  const std::string key = from_hex("000102030405060708090a0b0c0d0e0f");
  // Two bytes in front and one behind, so that the offset and the length passed below have to be
  // respected.
  const std::string data = "##" + from_hex("00112233445566778899aabbccddeeff") + "x";
  int length = 0;
  const Bytes whole(kp_aes_encrypt(bytes_of(data), 2, 16, key.data(), &length));
  EXPECT_EQ(to_hex(view(whole.get(), length)), "69c4e0d86a7b0430d8cdb78070b4c55a");

  // 17 bytes need a second block, which is filled with 15 zeros.
  const Bytes cipher(kp_aes_encrypt(bytes_of(data), 2, 17, key.data(), &length));
  ASSERT_EQ(length, 32);
  const Bytes plain(kp_aes_decrypt(cipher.get(), 0, length, key.data()));
  // 33 bytes are compared: the 17 of the data, the 15 of the fill, and a terminating zero behind
  // the result.
  EXPECT_EQ(view(plain.get(), 33), data.substr(2) + std::string(16, '\0'));
  EXPECT_EQ(kp_aes_encrypt(bytes_of(data), 0, 0, key.data(), &length), nullptr);
  // The refused call leaves the length as the previous one set it.
  EXPECT_EQ(length, 32);
}

TEST(Aes, CbcTakesTheZeroFilledKeyAsItsVector) {
  // 40 bytes take 8 of padding. The key has 5 characters and is filled with 11 zeros, and these
  // same 16 bytes serve as the vector.
  const std::string plain(40, 'p');
  EXPECT_EQ(aes_cbc(Direction::kEncrypt, add_pad(plain, kAesBlockSize), "short"),
            openssl_encrypt(EVP_aes_128_cbc(), "short" + std::string(11, '\0'), plain));
}

TEST(Aes, OwnBlockCipherAgreesWithOpenSslForEveryKeySize) {
  // A fixed seed, so a failure comes back with the same keys and blocks on the next run.
  std::mt19937 random(1);
  const auto noise = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
  };
  for (const EVP_CIPHER* cipher : {EVP_aes_128_ecb(), EVP_aes_192_ecb(), EVP_aes_256_ecb()}) {
    const int bits = 8 * EVP_CIPHER_get_key_length(cipher);
    for (int i = 0; i < 100; ++i) {
      const std::string key = noise(bits / 8);
      const std::string plain = noise(16);
      // Enough for the largest key: 256 bits take 14 rounds, and 15 round keys of four words make
      // 60.
      unsigned round_keys[60];
      unsigned char block[16];
      const int rounds = rijndaelKeySetupEnc(round_keys, bytes_of(key), bits);
      rijndaelEncrypt(round_keys, rounds, bytes_of(plain), block);
      // OpenSSL has added a block of padding, while the own cipher handles a single block, so the
      // first 16 bytes are compared.
      ASSERT_EQ(view(block, 16), openssl_encrypt(cipher, key, plain).substr(0, 16)) << bits;
      ASSERT_EQ(rijndaelKeySetupDec(round_keys, bytes_of(key), bits), rounds);
      // Input and output are the same array, so decrypting in place has to work.
      rijndaelDecrypt(round_keys, rounds, block, block);
      ASSERT_EQ(view(block, 16), plain) << bits;
    }
  }
}

TEST(Aes, PaddedFormFoldsItsKeyAndChecksItsInput) {
  // Bytes beyond the sixteenth are folded onto the start by exclusive or. Here 0x01 meets '0' and
  // '1', which swaps them and gives the key "1023456789abcdef" expected below.
  const std::string key = "0123456789abcdef\x01\x01";
  for (const int size : {0, 5, 16, 47}) {
    const std::string plain(size, 'p');
    std::vector<char> cipher(my_aes_get_size(size));
    const int length = my_aes_encrypt(plain.data(), size, cipher.data(), key.data(), 18);
    EXPECT_EQ(view(cipher.data(), length),
              openssl_encrypt(EVP_aes_128_ecb(), "1023456789abcdef", plain));
    // One byte more than the text, for the zero that the comparison as a C string relies on.
    std::vector<char> back(size + 1);
    EXPECT_EQ(my_aes_decrypt(cipher.data(), length, back.data(), key.data(), 18), size);
    EXPECT_EQ(back.data(), plain);
  }
  // Every byte is 17, so the last one claims a pad longer than a block of 16, and the full 32
  // bytes are refused for it. The lengths 0 and 20 are no whole number of blocks.
  const std::string unpadded = *aes_ecb(Direction::kEncrypt, std::string(32, 17), "k");
  char out[32];
  for (const int length : {0, 20, 32})
    EXPECT_EQ(my_aes_decrypt(unpadded.data(), length, out, "k", 1), -1);
}

TEST(TripleDes, AgreesWithTheVectorOfSp80067) {
  const std::string key = from_hex("0123456789abcdef 23456789abcdef01 456789abcdef0123");
  // The odd spelling belongs to the published vector. Its 24 bytes are three blocks, and the block
  // of padding that follows is cut off before comparing.
  EXPECT_EQ(to_hex(des3(1, key.c_str(), "The qufck brown fox jump")->substr(0, 24)),
            "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
}

TEST(TripleDes, KeyIsCutOrFilledAndEveryByteComesBack) {
  for (const std::string key : {"ten chars.", "thirty characters of key text."}) {
    for (const size_t size : {0, 13, 16}) {
      const std::string plain(size, 'p');
      const auto cipher = des3(1, key.c_str(), plain);
      // Appending 24 zeros covers both cases, since OpenSSL takes the first 24 bytes: the ten
      // characters are filled up, and the longer key is cut.
      EXPECT_EQ(cipher, openssl_encrypt(EVP_des_ede3_ecb(), key + std::string(24, '\0'), plain));
      EXPECT_EQ(des3(0, key.c_str(), *cipher), plain);
    }
  }
}

TEST(TripleDes, InvalidPadCostsTheLastBlockAndOddLengthsAreRefused) {
  // Encrypted without a valid pad: the first ends in '8', far above the block size of 8, the
  // second claims two bytes of pad but the other is 1, and the third is a byte short of two
  // blocks. What comes back is the first block.
  for (const char* plain : {"first 8.second 8", "first 8.second\x01\x02", "first 8.second."}) {
    EXPECT_EQ(des3(0, "key", *des3_ecb(Direction::kEncrypt, plain, "key")), "first 8.");
  }
  // Twelve bytes are one block and a half. Empty input has no block that could hold a pad.
  EXPECT_FALSE(des3(0, "key", "twelve bytes"));
  EXPECT_FALSE(des3(0, "key", ""));
}

TEST(Base64Aes, GivesThePlaintextUpToItsFirstZeroForAtMost4096Bytes) {
  const std::string key = "0123456789abcdef";
  // A fixed text, so the encoding is checked independently of to_base64, which the cases below go
  // through.
  EXPECT_EQ(decode_base64_aes("UYp8CnTzx:e7ru5ItwvqEy??", key), "hello");
  const auto decoded = [&](const std::string& plain) {
    return decode_base64_aes(to_base64(*aes_ecb(Direction::kEncrypt, plain, key)), key);
  };
  // The explicit length keeps the zero and the two letters after it in the input.
  EXPECT_EQ(decoded(std::string("ab\0cd", 5)), "ab");
  // The largest plaintext that is accepted. One byte more gives nothing at all, not a shortened
  // text.
  EXPECT_EQ(decoded(std::string(4096, 'p')), std::string(4096, 'p'));
  EXPECT_EQ(decoded(std::string(4097, 'p')), std::nullopt);
  EXPECT_EQ(decode_base64_aes("", key), std::nullopt);
}

// Writes one key pair in three forms: public, private, and private under a password. The paths are
// declared below the constructor but are ready before its body runs, as members are initialised
// first.
class RsaKeys : public testing::Test {
 protected:
  RsaKeys() {
    using File = Owned<BIO, BIO_free>;
    // 1024 bits make the blocks 128 bytes long, the size the tests use.
    const Owned<EVP_PKEY, EVP_PKEY_free> pair(EVP_RSA_gen(1024));
    // Each file object lives until the end of the statement that uses it, so it is flushed and
    // closed before a test reads the key.
    const auto file = [](const std::string& path) { return File(BIO_new_file(path.c_str(), "w")); };
    PEM_write_bio_PUBKEY(file(public_).get(), pair.get());
    PEM_write_bio_PrivateKey(file(private_).get(), pair.get(), nullptr, nullptr, 0, nullptr,
                             nullptr);
    // The traditional PEM form, encrypted with triple DES under the password "secret".
    PEM_write_bio_PrivateKey_traditional(file(locked_).get(), pair.get(), EVP_des_ede3_cbc(),
                                         bytes_of("secret"), 6, nullptr, nullptr);
  }

  // Must stay the first member, because the paths below are built from it and the directory has to
  // outlive them.
  test::ScratchDir dir_;
  const std::string public_ = dir_ / "public.pem";
  const std::string private_ = dir_ / "private.pem";
  const std::string locked_ = dir_ / "locked.pem";
};

TEST_F(RsaKeys, RawBlockComesBackUnderThePrivateKey) {
  std::string block = "<req/>";
  // Without padding, RSA takes exactly one block of the key's size, so the text is filled with
  // zeros to 128 bytes.
  block.resize(128);
  const HostPtr<char> cipher(
      kp_rsa_encrypt(Rsa(kp_rsa_init(public_.c_str(), 0)).get(), block.data(), 0));
  ASSERT_TRUE(cipher);
  // Raw RSA has no random part, so two ways of encrypting the same block must agree byte for byte.
  EXPECT_EQ(RsaKey::from_public_pem(test::file_text(public_))->encrypt(block, RsaPadding::kNone),
            view(cipher.get(), 128));

  // The open and the locked file hold the same private key, so either must give back the whole
  // block, zeros included.
  for (RSA* key : {kp_rsa_init(private_.c_str(), 1), kp_rsa_init_3des(locked_.c_str(), "secret")}) {
    int length = 0;
    const HostPtr<char> plain(kp_rsa_decrypt(Rsa(key).get(), cipher.get(), &length));
    EXPECT_EQ(view(plain.get(), length), block);
  }
}

TEST_F(RsaKeys, UnreadableKeysGiveNothingAndNeverPrompt) {
  // No kind of key has the number 2. The next call asks for a private key from a file that holds
  // the public one.
  EXPECT_EQ(kp_rsa_init(public_.c_str(), 2), nullptr);
  EXPECT_EQ(kp_rsa_init(public_.c_str(), 1), nullptr);
  // OpenSSL by default asks for a missing password on the terminal, which would hang a program
  // without a user. The read has to fail instead.
  EXPECT_EQ(kp_rsa_init(locked_.c_str(), 1), nullptr);
  EXPECT_EQ(kp_rsa_init((dir_ / "missing").c_str(), 0), nullptr);
  EXPECT_EQ(kp_rsa_init_3des(locked_.c_str(), "wrong"), nullptr);
  EXPECT_FALSE(RsaKey::from_public_pem(test::file_text(locked_)));
}

// Each broken rule, in words, or nothing. Run as a child: the exit is for the whole process.
std::string exit_refuses_new_uses_and_waits_for_those_under_way(const std::string& public_pem,
                                                                const std::string& private_pem) {
  std::string wrong;
  // Collects the broken rules instead of stopping at the first, since the child has no test
  // assertions to report with.
  const auto check = [&](bool held, const char* rule) {
    if (!held) wrong += std::string(rule) + "; ";
  };
  // A server that takes the connection and never answers: only a stop ends the transfer (its
  // time-out only ends a test that has failed already).
  const Descriptor listener = open_socket(AF_INET, SOCK_STREAM);
  // Port 0 lets the system choose a free one, which getsockname then reports.
  sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  socklen_t size = sizeof address;
  auto* const as_socket = reinterpret_cast<sockaddr*>(&address);
  // Nothing ever accepts here. The system completes the connection from the backlog, so the client
  // sends its request and waits.
  check(bind(listener.get(), as_socket, size) == 0 && listen(listener.get(), 4) == 0 &&
            getsockname(listener.get(), as_socket, &size) == 0,
        "a listener");
  const std::string url = format("http://127.0.0.1:%d/cdr.xml", ntohs(address.sin_port));
  const auto transfer = [&] {
    return http_transfer({.url = url, .timeout = std::chrono::seconds(20)},
                         [](std::string_view) { return true; });
  };
  auto under_way = std::async(std::launch::async, transfer);
  check(under_way.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout,
        "the transfer waits for its answer");

  std::promise<void> release;
  // Two signals between the threads: "holding" says that the use has begun, "release" lets it end.
  // Without the first, the exit could begin before there is a use to wait for.
  std::promise<void> holding;
  std::thread holder([&] {
    const CryptoUse use;
    holding.set_value();
    release.get_future().wait();
  });
  holding.get_future().wait();

  check(aes_ecb(Direction::kEncrypt, "block", "key").has_value(), "a cipher before the exit");
  // From here on the order matters: the use that is still held has to be seen by the short wait
  // before it is released.
  begin_exit();
  check(exit_has_begun(), "the exit has begun");
  check(under_way.get() == CURLE_ABORTED_BY_CALLBACK, "the transfer under way is given up");
  // The holder hasn't been released, so 20 ms must run out and give false.
  check(!wait_for_crypto_uses(std::chrono::milliseconds(20)), "a use under way is waited for");
  release.set_value();
  holder.join();
  // The limit is generous, as the wait should return as soon as the last use has ended.
  check(wait_for_crypto_uses(std::chrono::seconds(10)), "the wait ends with the last use");

  // A use that was refused converts to false, which callers must test before they touch OpenSSL.
  check(!CryptoUse(), "no use starts");
  check(!aes_ecb(Direction::kEncrypt, "block", "key"), "no AES");
  check(!aes_cbc(Direction::kDecrypt, std::string(16, 'c'), "key"), "no AES in CBC");
  int length = 0;
  check(kp_des_ecb3_encrypt_decrypt(1, "key", "text", 4, &length) == nullptr, "no 3DES");
  check(kp_sha1("text") == nullptr, "no SHA-1");
  check(!RsaKey::from_public_pem(public_pem), "no public key read");
  check(!RsaKey::from_private_pem(private_pem), "no private key read");
  check(transfer() == CURLE_ABORTED_BY_CALLBACK, "no transfer starts");
  return wrong;
}

TEST_F(RsaKeys, OnceTheExitBeginsNoUseOfOpenSslStartsAndThoseUnderWayAreAwaited) {
  // A key read before the exit can't be used after it, and is not freed under a torn-down OpenSSL.
  const auto exit_in_child = [&] {
    std::optional<RsaKey> key = RsaKey::from_public_pem(test::file_text(public_));
    // Both kinds of key, the class and the raw structure, are read before the exit, because the
    // refusal must also cover keys that already exist.
    const Rsa raw(kp_rsa_init(private_.c_str(), 1));
    // The host's own connection, open before the exit.
    void* db = nullptr;
    void* stmt = nullptr;
    int columns = 0;
    std::string wrong = key && raw && sqlite_conn((private_ + ".db").c_str(), &db) == 0
                            ? ""
                            : "keys and a connection before the exit; ";
    wrong += exit_refuses_new_uses_and_waits_for_those_under_way(test::file_text(public_),
                                                                 test::file_text(private_));
    // The key object still exists but counts as empty: its size is 0 and it encrypts nothing.
    if (key && (key->size() != 0 || key->encrypt("block", RsaPadding::kOaep))) {
      wrong += "no RSA with a key read before; ";
    }
    // Every call has to fail with -1, even closing the connection. The failed open at the end must
    // also clear the pointer that still held the old one.
    if (sqlite_fmt_execute(db, "CREATE TABLE t (a)", 0, nullptr) != -1 ||
        sqlite_query_record(db, "SELECT 1", 0, nullptr, &stmt, &columns) != -1 ||
        sqlite_set_synchronous(db) != -1 || sqlite_disconn(db) != -1 ||
        sqlite_conn((private_ + ".db").c_str(), &db) != -1 || db != nullptr) {
      wrong += "no SQLite call of the host's; ";
    }
    int length = 0;
    // The raw structure gets no such protection of its own, so the exported call must refuse
    // before using it.
    if (kp_rsa_decrypt(raw.get(), std::string(128, 'c').c_str(), &length) != nullptr ||
        kp_rsa_init(private_.c_str(), 1) != nullptr) {
      wrong += "no exported RSA; ";
    }
    // Released by hand, because _Exit runs no destructors and the release after the exit would go
    // untested.
    key.reset();
    std::fputs(wrong.c_str(), stderr);
    // Leaves without exit handlers or static destructors, so the code reflects these checks and
    // nothing that happens later.
    std::_Exit(wrong.empty() ? 0 : 1);
  };
  // The child's error output is shown if the code isn't 0. The empty pattern matches whatever was
  // written.
  EXPECT_EXIT(exit_in_child(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quorin
