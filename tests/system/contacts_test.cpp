// The three ways to the contact list, and the versions by which a host keeps track of it.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr int kUntouched = 77;

class Contacts : public SignedIn {
 protected:
  Contacts() {
    pbx.edit([](Company& company) {
      company.contacts = standin::sample_contacts(45);
      company.contacts[30].modifyid = 9;
      company.contact_version = 9;
      company.contacts_per_page = 20;
      std::strcpy(company.server_info.apiversion, "v1");
    });
  }

  Result<ExtContactDetail> sync(int clientversion) {
    version = count = kUntouched;
    return Result<ExtContactDetail>(pbxapp_sync_extcontactinfos(clientversion, &version, &count));
  }

  Result<ExtContactDetail> page(int clientversion) {
    version = count = isend = kUntouched;
    return Result<ExtContactDetail>(
        pbxapp_get_all_ext_detailed_info(clientversion, &version, &count, &isend));
  }

  std::vector<int> count_and_version() const { return {count, version}; }

  int version = 0;
  int count = 0;
  int isend = 0;
};

TEST_F(Contacts, SynchronisationBringsWhatChangedAndTheVersionToKeep) {
  const auto changed = sync(8);
  ASSERT_THAT(count_and_version(), ElementsAre(1, 9));
  EXPECT_STREQ(changed->extension, "1031");

  // A host that is ahead of the PBX starts again from nothing.
  EXPECT_TRUE(sync(12));
  EXPECT_THAT(count_and_version(), ElementsAre(45, 9));
  EXPECT_EQ(pbx.wait_for("SYNC_EXT_CONTACT_INFOS", 2).body,
            "<ContactVersion><version>0</version></ContactVersion>");
}

TEST_F(Contacts, ListIsNotAskedForWhenTheVersionIsCurrentOrUnknown) {
  EXPECT_FALSE(sync(9));
  EXPECT_THAT(count_and_version(), ElementsAre(0, 9));
  EXPECT_FALSE(page(9));
  EXPECT_THAT(count_and_version(), ElementsAre(-1, 9));

  pbx.script("CONTACT_VERSION",
             Answer::text(R"(<rsp rspid="" sessionid="{sessionid}" cseq="{cseq}"/>)"));
  EXPECT_FALSE(sync(3));
  EXPECT_THAT(count_and_version(), ElementsAre(-1, -1));
  EXPECT_FALSE(page(3));
  EXPECT_THAT(count_and_version(), ElementsAre(-1, -1));

  EXPECT_EQ(pbx.count("SYNC_EXT_CONTACT_INFOS") + pbx.count("GET_ALL_EXT_DETAILED_INFO"), 0U);
}

TEST_F(Contacts, IncompleteListDoesNotMoveTheVersion) {
  const auto one_of_two =
      Answer::reply("getcontactend", standin::xml(standin::sample_contacts(1)), 2);
  pbx.script("SYNC_EXT_CONTACT_INFOS", one_of_two);
  pbx.script("GET_ALL_EXT_DETAILED_INFO", one_of_two);

  EXPECT_TRUE(sync(0));
  EXPECT_THAT(count_and_version(), ElementsAre(-1, kUntouched));
  EXPECT_TRUE(page(0));
  EXPECT_THAT(count_and_version(), ElementsAre(-1, kUntouched));
  EXPECT_EQ(isend, kUntouched);
}

TEST_F(Contacts, PagesAddUpToTheListAndOnlyTheLastHasTheVersion) {
  std::string received;
  for (const std::vector<int>& expected : {std::vector{20, 0, 0}, {20, 0, 0}, {5, 9, 1}}) {
    const auto cards = page(0);
    ASSERT_EQ((std::vector{count, version, isend}), expected);
    received += standin::xml(std::vector(cards.get(), cards.get() + count));
  }
  EXPECT_EQ(received, standin::xml(pbx.company().contacts));
}

TEST_F(Contacts, WholeListComesAsJsonAndLeavesNoFile) {
  const Result<char> json(pbxapp_get_all_ext_detailed_info_by_json(0));
  ASSERT_TRUE(json);
  for (const ExtContactDetail& card : pbx.company().contacts) {
    EXPECT_THAT(json.get(), HasSubstr('"' + std::string(card.extension) + '"'));
  }
  EXPECT_EQ(pbx.wait_for("GET_ALL_EXT_DETAILED_INFO_HTTP").body,
            "<ExtDetailHttp><type></type><ip></ip><port>0</port><version>0</version>"
            "</ExtDetailHttp>");
  EXPECT_FALSE(std::filesystem::exists(storage / "extdetail.json"));
}

TEST_F(Contacts, NoJsonWhenThePbxOrItsWebServerRefuses) {
  pbx.script_once("GET_ALL_EXT_DETAILED_INFO_HTTP", Answer::reply("403"));
  EXPECT_EQ(pbxapp_get_all_ext_detailed_info_by_json(0), nullptr);
  EXPECT_TRUE(pbx.web_requests().empty());

  pbx.script_web(standin::WebAnswer{500, "<html>Try again later</html>"});
  EXPECT_EQ(pbxapp_get_all_ext_detailed_info_by_json(0), nullptr);
  EXPECT_EQ(pbx.web_requests().size(), 1U);
}

Result<char> json_list() {
  return Result<char>(pbxapp_get_all_ext_detailed_info_by_json(0));
}

// A server that ends the body by closing the connection gives no length by which to see a cut.
TEST_F(Contacts, JsonWithoutALengthIsHandedOverOnlyWhenWhole) {
  const Result<char> with_length = json_list();
  ASSERT_TRUE(with_length);
  const size_t blocks = (std::strlen(with_length.get()) + 15) / 16;

  pbx.answer_web_without_length();
  const Result<char> without = json_list();
  ASSERT_TRUE(without);
  EXPECT_STREQ(without.get(), with_length.get());

  for (const size_t cut : {size_t{64}, 16 * (blocks - 1), size_t{70}, 16 * blocks - 6}) {
    pbx.answer_web_without_length(cut);
    EXPECT_FALSE(json_list()) << "cut after " << cut << " of " << 16 * blocks;
    EXPECT_FALSE(std::filesystem::exists(storage / "extdetail.json"));
  }
}

// What happens while the list downloads: a logout or not, and who signs in then, if anyone.
struct Switch {
  const char* name;
  bool logout;
  const char* next_user;
  bool at_another_pbx = false;
};

void PrintTo(const Switch& change, std::ostream* out) {
  *out << change.name;
}

class ContactsOfALoginThatEnded : public Contacts, public testing::WithParamInterface<Switch> {
 protected:
  // While the other PBX is there to answer the logout.
  ~ContactsOfALoginThatEnded() override {
    if (other_pbx) pbxapp_logout();
  }

  // The same extension at a PBX with another serial number.
  int sign_in_at_another_pbx() {
    other_pbx.emplace();
    other_pbx->edit([](Company& company) { std::strcpy(company.server_info.sn, "0000000000002"); });
    LoginInfo info = login_info();
    info.localport = other_pbx->port();
    return pbxapp_login_by_user_input(&info, NETWORK_LAN, nullptr, &server_info, "custom");
  }

  std::optional<standin::Pbx> other_pbx;
};

TEST_P(ContactsOfALoginThatEnded, AreNotHandedOver) {
  const Switch& change = GetParam();
  std::future<Result<char>> list;
  {
    const HeldWeb download(pbx);
    list = std::async(std::launch::async, json_list);
    ASSERT_TRUE(download.wait_for_request());
    if (change.logout) {
      ASSERT_EQ(pbxapp_logout(), 0);
    }
    if (change.at_another_pbx) {
      ASSERT_EQ(sign_in_at_another_pbx(), 0);
    } else if (change.next_user != nullptr) {
      ASSERT_EQ(sign_in(change.next_user), 0);
    }
  }
  EXPECT_FALSE(list.get());
  if (change.next_user == nullptr) {
    ASSERT_EQ(sign_in(), 0);
  }
  EXPECT_TRUE(json_list()) << "the list of the login on now";
}

INSTANTIATE_TEST_SUITE_P(
    , ContactsOfALoginThatEnded,
    testing::Values(Switch{"AnotherUserInPlace", false, standin::kOtherUser},
                    Switch{"AnotherUserAfterALogout", true, standin::kOtherUser},
                    Switch{"TheSameUserAfterALogout", true, standin::kUser},
                    Switch{"TheSameExtensionAtAnotherPbx", false, standin::kUser, true},
                    Switch{"ALogoutAlone", true, nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Contacts, JsonIsOnlyForAFirstFetchFromAPbxThatOffersIt) {
  EXPECT_EQ(pbxapp_get_all_ext_detailed_info_by_json(5), nullptr);
  pbx.edit([](Company& company) { std::strcpy(company.server_info.apiversion, "v2"); });
  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(pbxapp_get_all_ext_detailed_info_by_json(0), nullptr);
  EXPECT_EQ(pbx.count("GET_ALL_EXT_DETAILED_INFO_HTTP"), 0U);
}

}  // namespace
}  // namespace quorin::test
