// Photos, the privacy policy, and the addresses that a host fetches by itself.
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

namespace fs = std::filesystem;

// Photos are fetched into one file in the storage folder. The library writes beside it, under the
// same name with ".1" added, and several tests look at that name or block it.
class Photos : public SignedIn {
 protected:
  int fetch(const char* name = "1001.jpg") { return pbxapp_get_user_photo(name, path.c_str()); }

  const std::string path = storage / "photo.jpg";
};

TEST_F(Photos, WhatIsUploadedComesBackByteForByte) {
  // The address of the photo is read from the user's own contact card after each upload, as the
  // PBX may store it under a new name. The comparison is wrapped in EXPECT_TRUE so that a failure
  // prints the size and not 300,001 bytes of data.
  const auto expect_stored = [this](const std::string& photo) {
    const Result<ExtContactDetail> card(pbxapp_get_extcontactinfo());
    ASSERT_TRUE(card);
    EXPECT_EQ(fetch(card->photoaddr), 0);
    EXPECT_TRUE(file_text(path) == photo) << photo.size() << " bytes";
    EXPECT_FALSE(fs::exists(path + ".1"));
  };
  // One byte is the smallest photo there is, and 300,001 bytes is a large one whose length is no
  // multiple of three or four.
  for (const int size : {1, 300'001}) {
    const std::string from_memory = standin::sample_bytes(size, 1);
    EXPECT_EQ(pbxapp_set_user_photo_ios(from_memory.data(), size), 0);
    expect_stored(from_memory);

    // The file gets another sample than the upload from memory, so a photo left over from that
    // upload would not pass for it.
    const std::string from_file = standin::sample_bytes(size, 2);
    put_file(storage / "new.jpg", from_file);
    EXPECT_EQ(pbxapp_set_user_photo_android((storage / "new.jpg").c_str()), 0);
    expect_stored(from_file);
  }
}

// An empty file, a missing one, a directory and a null path all give 404 from the library itself,
// since the PBX sees no request.
TEST_F(Photos, FileWithNothingToUploadIsNotFound) {
  put_file(path, "");
  EXPECT_EQ(pbxapp_set_user_photo_android(path.c_str()), 404);
  EXPECT_EQ(pbxapp_set_user_photo_android((storage / "missing.jpg").c_str()), 404);
  EXPECT_EQ(pbxapp_set_user_photo_android(storage.path().c_str()), 404);
  EXPECT_EQ(pbxapp_set_user_photo_android(nullptr), 404);
  EXPECT_EQ(pbx.count("SET_USER_PHOTO"), 0U);
}

TEST_F(Photos, OldPhotoGivesWayOnlyToASoundOne) {
  // This photo data decodes to the three bytes "abc", and the sum below is the well-known MD5 of
  // "abc".
  const std::string abc = "<photodata>[YLl</photodata>";
  const std::string sum = "<md5sum>900150983cd24fb0d6963f7d28e17f72</md5sum>";
  // The sum is compared only when the reply has one: without it the photo is accepted, and with
  // one changed character in the data it is refused. A sum that is merely mentioned in a comment
  // also refuses the photo. A 200 without photo data counts as success but leaves the old file,
  // and a 404 leaves it even with sound data.
  const struct {
    Answer answer;
    int result;
    const char* photo;
  } cases[] = {
      {Answer::reply("200", abc + sum), 0, "abc"},
      {Answer::reply("200", abc), 0, "abc"},
      {Answer::reply("200", "<photodata>[YLm</photodata>" + sum), -1, "old"},
      {Answer::reply("200", abc + "<!-- <md5sum> -->"), -1, "old"},
      {Answer::reply("200", sum), 0, "old"},
      {Answer::reply("404", abc + sum), 404, "old"},
  };
  for (const auto& [answer, result, photo] : cases) {
    SCOPED_TRACE(answer.rspid + " " + answer.content);
    // Put back for each case, or the "abc" of the first one would stay on for the rest.
    put_file(path, "old");
    pbx.script_once("GET_USER_PHOTO", answer);
    EXPECT_EQ(fetch(), result);
    EXPECT_EQ(file_text(path), photo);
    EXPECT_FALSE(fs::exists(path + ".1"));
  }
}

TEST_F(Photos, PhotoThatCannotBeWrittenFailsAndKeepsTheOldOne) {
  pbx.script("GET_USER_PHOTO", Answer::reply("200", "<photodata>[YLl</photodata>"));
  put_file(path, "old");
  // A directory takes the name of the intermediate file, so the write fails before the old photo
  // is touched.
  fs::create_directory(path + ".1");
  EXPECT_EQ(fetch(), -1);
  EXPECT_EQ(file_text(path), "old");
}

TEST_F(Photos, ThreadsMayFetchIntoOneFile) {
  const std::string photo = standin::sample_bytes(20'000);
  pbx.edit([&](Company& company) { company.photos["1001.jpg"] = photo; });
  // Released together, the replies have all the threads write at the same moment.
  pbx.script("GET_USER_PHOTO", Answer::usual().held());
  constexpr size_t kThreads = 8;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kThreads; ++i) threads.emplace_back([this] { EXPECT_EQ(fetch(), 0); });
  // All eight requests have to be waiting before the release, or the first threads could finish
  // before the last have begun. This also needs the library to allow eight open requests at once.
  pbx.wait_for("GET_USER_PHOTO", kThreads);
  settle();
  pbx.release();
  for (std::thread& thread : threads) thread.join();
  // Read after the joins, when no thread can still be writing. A mixture of two writes would
  // differ from the photo.
  EXPECT_TRUE(file_text(path) == photo);
}

using PrivacyPolicy = SignedIn;

TEST_F(PrivacyPolicy, IsDecodedIntoItsFileOrElseTheCallFails) {
  const std::string path = storage / "privacypolicy.html";
  // The old text has 31 characters and the new one 17, so a file that was overwritten without
  // being emptied would keep an old tail.
  put_file(path, "an older and much longer policy");
  pbx.script("GET_PRIVACYPOLICY",
             Answer::reply("200", "<privacypolicy>%3Cp%3EWe+keep+0%25%3c/p%3e</privacypolicy>"));
  EXPECT_EQ(pbxapp_get_privacypolicy(nullptr), 0);
  EXPECT_EQ(file_text(path), "<p>We keep 0%</p>");

  fs::remove(path);
  // A directory in place of the file makes the write fail, and the caller must learn of it
  // although the PBX answered properly.
  fs::create_directory(path);
  EXPECT_EQ(pbxapp_get_privacypolicy("en"), -1);
}

// Takes ownership of the string that the library returns and frees it after copying. "NULL" keeps
// a null result apart from an empty address.
std::string text(char* result) {
  const Result<char> owned(result);
  return owned ? owned.get() : "NULL";
}

class Addresses : public StartedUp {
 protected:
  const std::string web = "http://127.0.0.1:" + std::to_string(pbx.port());
};

TEST_F(Addresses, PhotoLiesOnThePbxThatWeAreConnectedTo) {
  EXPECT_EQ(text(pbxapp_get_photo_url("7.jpg", "c/7.jpg")), "");

  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(text(pbxapp_get_photo_url("7.jpg", "c/7.jpg")), web + "/quorinhttp/photos/7.jpg");
  // A name of 300 characters is cut so that the whole address has 255.
  EXPECT_EQ(text(pbxapp_get_photo_url(std::string(300, 'n').c_str(), "")).size(), 255U);

  // The server type comes with the login, so the change shows only after another sign-in. A cloud
  // PBX is addressed by https, without the port and below /quorin_record.
  pbx.edit([](Company& company) { std::strcpy(company.server_info.servertype, "cloud"); });
  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(text(pbxapp_get_photo_url("7.jpg", "c/7.jpg")),
            "https://127.0.0.1/quorin_record/quorinhttp/photos/7.jpg");

  pbxapp_logout();
  EXPECT_EQ(text(pbxapp_get_photo_url("7.jpg", "c/7.jpg")), "");
}

TEST_F(Addresses, RecordingLiesBelowTheFolderOfItsType) {
  ASSERT_EQ(sign_in(), 0);
  // Each call asks the PBX for its settings first: confvalue is the key appended after the &, and
  // a c2value of "yes" selects the https form.
  const auto address = [this](const char* file, const std::string& https) {
    pbx.script_once("GET_SINGLECONF",
                    Answer::reply("200", "<SingleConfig><confvalue>key-71c4</confvalue><c2value>" +
                                             https + "</c2value></SingleConfig>"));
    return text(pbxapp_get_audiofile_url(file, "monitor", 1000, 200, 0));
  };
  // The path is cut at the first folder named after the type, so "/disk" goes and the second
  // "monitor" stays. A path without such a folder gives null.
  EXPECT_EQ(address("/disk/monitor/monitor/a.wav", "no"), web + "/monitor/monitor/a.wav&key-71c4");
  EXPECT_EQ(address("/disk/monitor/a.wav", "yes"),
            "https://127.0.0.1/quorin_record/monitor/a.wav&key-71c4");
  EXPECT_EQ(address("/disk/elsewhere/a.wav", "no"), "NULL");
  EXPECT_STREQ(pbx.wait_for("GET_SINGLECONF").record<SingleConfig>().confname, "HttpKey");
  // The key opens recordings, so it must not be written to the log.
  EXPECT_THAT(sdk_log(), testing::Not(testing::HasSubstr("key-71c4")));

  pbx.script_once("GET_SINGLECONF", Answer::reply("404"));
  EXPECT_EQ(text(pbxapp_get_audiofile_url("/disk/monitor/a.wav", "monitor", 0, 0, 0)), "NULL");
}

}  // namespace
}  // namespace quorin::test
