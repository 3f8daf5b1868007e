// The routines that the command line can't reach.
#include "pbxclient/driver/routines.h"

#include <filesystem>

#include "runtime/text.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

template <class Routine>
std::string printed_by(Routine routine) {
  testing::internal::CaptureStdout();
  routine();
  return testing::internal::GetCapturedStdout();
}

class Routines : public SignedIn {
 protected:
  std::string run_all() const {
    return printed_by([&] {
      getAllExtDetailedInfo(driver, '0');
      getImInfo(driver);
      Play_sound_to_exten(driver);
      Get_extcontactinfo(driver);
      Set_singleconf();
      getPresence(driver);
    });
  }

  ScratchDir outside;
  Driver driver{.storagepath = outside / "user/mark/", .printname = "1001"};
};

TEST_F(Routines, PhotoNamesCannotLeadOutOfTheStorageDirectory) {
  const std::vector<std::string> names = {
      "plain.jpg", "../up.jpg", "a/../../../far.jpg", "/root.jpg", "..",
      "a/",        ".",         "uploadphoto2.jpg"};
  pbx.edit([&](Company& company) {
    company.contacts = standin::sample_contacts(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      set_text(company.contacts[i].photoaddr, names[i]);
      company.photos[names[i]] = "photo " + names[i];
    }
  });
  std::filesystem::create_directories(driver.storagepath + "a");

  EXPECT_THAT(printed_by([&] { getAllExtDetailedInfo(driver, '1'); }), HasSubstr("cnt===8*"));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(outside.path())) {
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(outside.path()));
  }
  EXPECT_THAT(files, testing::UnorderedElementsAre("user/mark/plain.jpg", "user/mark/up.jpg",
                                                   "user/mark/far.jpg", "user/mark/root.jpg"));
  EXPECT_EQ(file_text(driver.storagepath + "up.jpg"), "photo ../up.jpg");
}

TEST_F(Routines, ShowWhatThePbxAnsweredButNoToken) {
  EXPECT_THAT(run_all(), AllOf(HasSubstr("get_Extension_ContactInfo_Succeed cnt===20*"),
                               HasSubstr("imid:im-1001, imtype:hosted, imstatus:online"),
                               Not(HasSubstr(pbx.company().im.imtoken)),
                               HasSubstr("play sound success"), HasSubstr("\n========count:4\n"),
                               HasSubstr("presenceid:4, currentid:3, stateinfo:At lunch")));
  EXPECT_EQ(pbx.count("GET_USER_PHOTO"), 0U);
}

TEST_F(Routines, RefusalsAndShortListsAreNoSuccess) {
  for (const char* method : {"GET_IM_INFO", "PLAY_SOUND_TO_EXTEN", "GET_EXT_CONTACT_INFO"}) {
    pbx.script(method, Answer::reply("403"));
  }
  pbx.script("GET_ALL_EXT_DETAILED_INFO",
             Answer::reply("200", standin::xml(ExtContactDetail{}), 3));
  pbx.script("PBX_GET_PRESENCE", Answer::reply("200", standin::xml(PbxPresence{}), 3));
  EXPECT_THAT(run_all(), AllOf(HasSubstr("get_Extension_ContactInfo_failed===-1*"),
                               HasSubstr("get_IMInfo_Failed"), HasSubstr("sound failed===403"),
                               HasSubstr("get_ExtContactInfo_Failed"), HasSubstr("count:0\n"),
                               Not(HasSubstr("ucce"))));
}

}  // namespace
}  // namespace quorin::test
