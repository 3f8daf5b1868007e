#include "session/session_file.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include <quorin/app.h>

#include "runtime/memory.h"
#include "runtime/text.h"
#include "session/folder_lock.h"
#include "tests/support/scratch.h"

namespace quorin {
namespace {

namespace fs = std::filesystem;

constexpr char kMark[] = "a device mark of 30 characters";

// Triple DES as any user of OpenSSL would do it, under the first 23 characters of kMark.
std::string plain_des3(bool encrypt, std::string_view in) {
  const unsigned char key[24] = "a device mark of 30 cha";
  const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context(EVP_CIPHER_CTX_new());
  std::string out(in.size() + 8, '\0');
  int body = 0;
  int last = 0;
  EVP_CipherInit(context.get(), EVP_des_ede3_ecb(), key, nullptr, encrypt);
  EVP_CipherUpdate(context.get(), writable_bytes_of(out), &body, bytes_of(in), int(in.size()));
  EXPECT_TRUE(EVP_CipherFinal(context.get(), writable_bytes_of(out) + body, &last));
  return out.substr(0, body + last);
}

AppSession blank(const char* mark = kMark) {
  AppSession s;
  std::memset(&s, 0, sizeof s);  // the padding too: these records are compared as bytes
  set_text(s.devicemark, mark);
  return s;
}

AppSession filled() {
  AppSession s = blank();
  set_text(s.username, "1001");
  set_text(s.password, "q\"r\\c\n\xe9");
  s.loginflag = LOGINFLAG_QCS;
  set_text(s.aeskey, "0123456789abcdef");
  save_ipaddr(s.ipaddrinfo, "10.0.0.1", 8111, "pbx.example", -1);
  s.relay = {"10.0.0.2", 5, 2, 3, "SN1", "10.0.0.3", 6};
  s.qcsbeta = 1;
  set_text(s.loginmode, "qrcode");
  set_text(s.servertimezone, "-5");
  set_text(s.extension, "1002");
  return s;
}

std::string bytes(const AppSession& s) {
  return std::string(view(&s, sizeof s));
}

class SessionFile : public testing::Test {
 protected:
  SessionFile() {
    fs::create_directories(storage_ + "/databases");
    pbxapp_set_storage_path(storage_.c_str());
    take_folder();  // as a start-up does
  }

  test::ScratchDir dir_;
  const std::string storage_ = dir_ / std::string(150, 'd');  // longer than a 128-byte name
  const std::string path_ = storage_ + "/databases/session.json";
};

TEST_F(SessionFile, IsCompactJsonUnderTripleDesForItsOwnerOnly) {
  test::put_file(path_ + "-bak", "left by a crash, readable by all");
  ASSERT_EQ(session_save_json_file(filled()), 0);
  EXPECT_EQ(plain_des3(false, test::file_text(path_)),
            R"({"username":"1001","password":"q\"r\\c\n)"
            "\xe9"
            R"(","loginflag":1,"aeskey":"0123456789abcdef","localip":"10.0.0.1","localport":8111,)"
            R"("publicip":"pbx.example","publicport":-1,"qcsip":"10.0.0.2","pbxidentify":"SN1",)"
            R"("sipport":2,"ctlport":3,"udtport":5,"qcslocalip":"10.0.0.3","qcslocalport":6,)"
            R"("qcsbeta":1,"loginmode":"qrcode","servertimezone":"-5","extension":"1002"})");
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(path_ + "-bak"));
}

TEST_F(SessionFile, RestoresEverySavedFieldExactlyAndNothingElse) {
  AppSession saved = filled();
  set_text(saved.tokenid, "not saved");
  ASSERT_EQ(session_save_json_file(saved), 0);
  AppSession read = blank();
  ASSERT_EQ(session_read_json_file(read), 0);
  EXPECT_EQ(bytes(read), bytes(filled()));
}

TEST_F(SessionFile, MissingKeysKeepTheirFields) {
  test::put_file(path_, plain_des3(true, R"({"username":"2002","sipport":"77"})"));
  AppSession s = filled();
  ASSERT_EQ(session_read_json_file(s), 0);
  EXPECT_STREQ(s.username, "2002");
  EXPECT_EQ(s.relay.sipport, 77);
  EXPECT_EQ(s.qcsbeta, 1);
}

TEST_F(SessionFile, CutEmptyOrForeignFileChangesNothing) {
  ASSERT_EQ(session_save_json_file(blank("another device")), 0);
  const std::string foreign = test::file_text(path_);
  const std::string own = plain_des3(true, R"({"username":"2002","password":"other"})");
  for (const std::string& content :
       {foreign, std::string(), own.substr(0, 24), own.substr(0, 27)}) {
    test::put_file(path_, content);
    AppSession s = filled();
    EXPECT_EQ(session_read_json_file(s), -1);
    EXPECT_EQ(bytes(s), bytes(filled()));
  }
}

TEST_F(SessionFile, FailedWriteKeepsTheOldFile) {
  ASSERT_EQ(session_save_json_file(blank()), 0);
  const std::string before = test::file_text(path_);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit usual{};
  getrlimit(RLIMIT_FSIZE, &usual);
  const rlimit tiny{100, usual.rlim_max};
  setrlimit(RLIMIT_FSIZE, &tiny);
  const int result = session_save_json_file(filled());
  setrlimit(RLIMIT_FSIZE, &usual);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(test::file_text(path_), before);
}

TEST_F(SessionFile, SavesFromManyThreadsEndWithTheNewestState) {
  start_session(blank());
  {
    std::vector<std::jthread> savers(4);
    for (std::jthread& saver : savers) {
      saver = std::jthread([] {
        for (int i = 0; i < 10; ++i) {
          session().with([](AppSession& s) { ++s.relay.udtport; });
          EXPECT_EQ(save_session(begin_session_write()), 0);
        }
      });
    }
  }
  session().set(blank());
  ASSERT_EQ(reload_session(), 0);
  EXPECT_EQ(session().copy().relay.udtport, 40);
}

// Even a field that the next folder's file lacks is not the folder before's.
TEST_F(SessionFile, LoginOfTheFolderBeforeReachesNeitherTheNextFoldersFileNorWhatIsReadFromIt) {
  start_session(filled());
  const std::string next = dir_ / "next";
  test::put_file(next + "/databases/session.json",
                 plain_des3(true, R"({"username":"2002","password":"other"})"));
  pbxapp_set_storage_path(next.c_str());
  take_folder();  // so that only the session file's own rule can refuse the save
  const std::string own = test::file_text(next + "/databases/session.json");

  EXPECT_EQ(save_session(begin_session_write()), -1);
  EXPECT_EQ(test::file_text(next + "/databases/session.json"), own);
  ASSERT_EQ(reload_session(), 0);
  AppSession expected = blank();
  set_text(expected.username, "2002");
  set_text(expected.password, "other");
  EXPECT_EQ(bytes(session().copy()), bytes(expected));
  EXPECT_EQ(save_session(begin_session_write()), 0);
}

class OldSessionFile : public SessionFile {
 protected:
  OldSessionFile() {
    put(64, std::string(40, 'u'));
    put(192, "the session id");
    put(228, "\x02\x01");
    put(240, "0123456789abcdefFILL");
  }
  void put(size_t offset, const std::string& text) { image_.replace(offset, text.size(), text); }
  int read_into(AppSession& s) {
    test::put_file(storage_ + "/user.session", plain_des3(true, image_));
    return session_read_file(s);
  }

  std::string image_ = std::string(4288, '\0');
};

TEST_F(OldSessionFile, IsMergedWithItsPasswordHashed) {
  const std::pair<const char*, const char*> passwords[] = {
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
      {"0123456789ABCDEF0123456789ABCDEF", "5392fad6bee373074dbd3edfae6506f2"}};
  for (const auto& [stored, migrated] : passwords) {
    put(128, stored);
    AppSession s = blank();
    ASSERT_EQ(read_into(s), 0);
    EXPECT_STREQ(s.password, migrated);
    EXPECT_EQ(s.username, std::string(32, 'u'));
    EXPECT_STREQ(s.sessionid, "the session id");
    EXPECT_EQ(s.cseq, 258);
    EXPECT_STREQ(s.aeskey, "0123456789abcdef");
  }
}

TEST_F(OldSessionFile, GarbageIsNotMerged) {
  AppSession foreign = blank("another device");
  EXPECT_EQ(read_into(foreign), -1);

  const std::string sound = image_;
  const std::pair<size_t, size_t> overruns[] = {{128, 64}, {192, 33}, {240, 24}, {4288, 1}};
  for (const auto& [offset, size] : overruns) {
    image_ = sound;
    put(offset, std::string(size, 'x'));
    AppSession s = blank();
    EXPECT_EQ(read_into(s), -1) << offset;
    EXPECT_EQ(bytes(s), bytes(blank()));
  }
}

}  // namespace
}  // namespace quorin
