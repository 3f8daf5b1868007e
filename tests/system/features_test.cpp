// What the table of feature calls can't show: bad arguments, odd replies, and what is remembered.
#include <climits>
#include <cstring>
#include <string>

#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using Features = SignedIn;

// Fills a character member except for its last byte, which keeps what it held. The callers pass
// members of zero-initialised records, so that byte is the terminator and the text is as long as
// the member can hold.
template <size_t N>
void fill(char (&member)[N], char byte) {
  std::memset(member, byte, N - 1);
}

TEST_F(Features, MissingArgumentIsRefusedWithoutARequest) {
  int n = 0;
  Conference conf{};
  PbxPresence presence{};
  const SearchRecord search{};
  // The calls return pointers to different record types, so the array holds them as const void*.
  // Nothing is freed here, because each of them is expected to be null.
  const void* const results[] = {
      pbxapp_get_extstatus(nullptr),
      pbxapp_first_get_all_extstatus(nullptr),
      pbxapp_get_extallowroutes(nullptr),
      pbxapp_sync_extcontactinfos(0, nullptr, &n),
      pbxapp_sync_extcontactinfos(0, &n, nullptr),
      pbxapp_get_all_ext_detailed_info(0, nullptr, &n, &n),
      pbxapp_get_all_ext_detailed_info(0, &n, nullptr, &n),
      pbxapp_get_all_ext_detailed_info(0, &n, &n, nullptr),
      pbxapp_get_specific_ext_info(""),
      pbxapp_get_singleconf(nullptr),
      pbxapp_get_recording(nullptr, &n),
      pbxapp_get_recording(&search, nullptr),
      pbxapp_get_downloadinfo("m1", nullptr),
      pbxapp_get_photo_url("a.jpg", nullptr),
      pbxapp_get_audiofile_url(nullptr, "monitor", 0, 0, 0),
  };
  EXPECT_THAT(results, testing::Each(nullptr));

  // A presence count of 0, -1 or INT_MAX is refused before an item is read. With INT_MAX, a loop
  // over the items would run far past the single record given here.
  const int statuses[] = {
      pbxapp_set_ringpriority(nullptr),        pbxapp_set_singleconf("language", nullptr),
      pbxapp_set_presence(nullptr, 1),         pbxapp_set_presence(&presence, 0),
      pbxapp_set_presence(&presence, -1),      pbxapp_set_presence(&presence, INT_MAX),
      pbxapp_operate_voicemail(nullptr, "m1"), pbxapp_get_user_photo("a.jpg", nullptr),
      pbxapp_set_user_photo_ios(nullptr, 3),   pbxapp_set_user_photo_ios("abc", -1),
  };
  EXPECT_THAT(statuses, testing::Each(-1));

  // The conference calls answer a bad argument with 1, where the calls above answer with -1.
  const int conference_results[] = {
      pbxapp_conference_create(&conf, "1001", nullptr, "Weekly"),
      pbxapp_conference_create(nullptr, "1001", "1002", "Weekly"),
      pbxapp_conference_invite(nullptr, "1002", 9),
      pbxapp_conference_operation("c7", nullptr, 1),
      pbxapp_get_conference_info(nullptr, "c7"),
      pbxapp_get_conference_status(nullptr),
  };
  EXPECT_THAT(conference_results, testing::Each(1));

  // Requests leave in order, so any of the above would have arrived before this one.
  pbxapp_get_contact_version();
  // Heartbeats may come at any time and are taken off the total. The fixture has forgotten the
  // login's requests, so the one that is left is the version request.
  EXPECT_EQ(pbx.count() - pbx.count("HEARTBEAT"), 1U);
}

TEST_F(Features, BodyThatDoesNotFitIsNotSentAtAll) {
  // Escaping makes five bytes of each of these.
  const std::string swelling(500, '&');
  const char* text = swelling.c_str();
  ExtContactDetail card{};
  fill(card.username, '&');
  fill(card.stateinfo, '&');
  PbxPresence items[3]{};
  // Only the middle item is too large, so the -1 below shows that one such item holds back the
  // whole list, not just itself.
  fill(items[1].stateinfo, '&');
  Conference conf{};

  EXPECT_EQ(pbxapp_set_extcontactinfo(&card), -1);
  EXPECT_EQ(pbxapp_set_presence(items, 3), -1);
  // The letter t needs no escaping, so here the plain length of 500 is already too much.
  EXPECT_EQ(pbxapp_set_singleconf("androidtoken", std::string(500, 't').c_str()), -1);
  EXPECT_EQ(pbxapp_set_pushinfo("apns", text, "voip", text, 1), -1);
  EXPECT_EQ(pbxapp_conference_create(&conf, "1001", text, nullptr), 1);

  pbxapp_get_contact_version();
  EXPECT_EQ(pbx.count() - pbx.count("HEARTBEAT"), 1U);
}

TEST_F(Features, PasswordIsSentWholeOrNotAtAll) {
  pbx.script("MODIFY_PASSWORD", Answer::reply("200"));
  // The slash goes out as %2f, so these 93 characters become 92 + 3 = 95 bytes and are still sent.
  // One more p makes 96 bytes, which is refused for the old password as well as for the new one.
  const std::string longest = std::string(92, 'p') + "/";
  const std::string too_long = "p" + longest;

  EXPECT_EQ(pbxapp_modify_password("old", too_long.c_str()), -1);
  EXPECT_EQ(pbxapp_modify_password(too_long.c_str(), "new"), -1);
  // A missing old password is no error: it is sent as an empty element.
  EXPECT_EQ(pbxapp_modify_password(nullptr, longest.c_str()), 0);

  // A count of one shows that neither refused call sent a shortened password.
  ASSERT_EQ(pbx.count("MODIFY_PASSWORD"), 1U);
  EXPECT_EQ(
      pbx.wait_for("MODIFY_PASSWORD").body,
      "<Password><oldpwd></oldpwd><newpwd>" + std::string(92, 'p') + "%2f</newpwd></Password>");
}

TEST_F(Features, ListGoesByItsCountAndNotByItsStatus) {
  const std::string two =
      "<ExtStatus><extension>1001</extension></ExtStatus>"
      "<ExtStatus><extension>1002</extension></ExtStatus>";
  // A value that no reply announces, so that it shows whether a call has written the count.
  int count = 77;

  pbx.script_once("GET_EXT_STATUS", Answer::reply("200", two, INT_MAX));
  EXPECT_EQ(pbxapp_get_extstatus(&count), nullptr);

  // Three records are announced and two are sent. The caller gets room for three with the last one
  // blank, and the count stays at 77, so it can't be relied on after a short list.
  pbx.script_once("GET_EXT_STATUS", Answer::reply("200", two, 3));
  const Result<ExtStatus> partial(pbxapp_get_extstatus(&count));
  ASSERT_TRUE(partial);
  EXPECT_STREQ(partial.get()[1].extension, "1002");
  EXPECT_STREQ(partial.get()[2].extension, "");
  EXPECT_EQ(count, 77);

  // The status is a refusal, but the list is complete: it is returned and its count is written.
  pbx.script_once("GET_EXT_STATUS", Answer::reply("500", two, 2));
  EXPECT_TRUE(Result<ExtStatus>(pbxapp_get_extstatus(&count)));
  EXPECT_EQ(count, 2);

  // Only the first of the two compact lists presets its count.
  pbx.script("GET_CHANGE_EXT_STATUS", Answer::reply("200", "", 0));
  pbx.script("FIRST_GET_ALL_EXT_STATUS", Answer::reply("200", "", 0));
  // The 2 is left over from the call before, which shows that this call doesn't touch the count
  // when the list is empty.
  EXPECT_EQ(pbxapp_get_change_ext_status(&count), nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(pbxapp_first_get_all_extstatus(&count), nullptr);
  EXPECT_EQ(count, -1);
}

TEST_F(Features, AgreementWithoutARecordIsStillAgreement) {
  pbx.script("PBX_GET_RING_PRIORITY", Answer::reply("200"));
  const Result<RingPriority> ring(pbxapp_get_ringpriority());
  ASSERT_TRUE(ring);
  EXPECT_STREQ(ring->ringingpriority, "");

  pbx.script("PBX_GET_CONFERENCE_STATUS", Answer::reply("200"));
  // The text set beforehand shows that a reply without a record leaves the caller's structure
  // alone, although the call reports success.
  ConfStatus status{"as it was"};
  EXPECT_EQ(pbxapp_get_conference_status(&status), 0);
  EXPECT_STREQ(status.allconfid, "as it was");
}

TEST_F(Features, Status601HasItsOwnCodeOnlyWhereAConferenceIsChanged) {
  for (const char* method :
       {"PBX_CREATE_CONFERENCE", "PBX_INVITE_CONFERENCE_MEMBER", "PBX_CONFERENCE_OPERATION",
        "PBX_GET_CONFERENCE_INFO", "PBX_GET_CONFERENCE_STATUS"}) {
    // The refusal carries a record on purpose: the id c9 must not reach the caller's conference,
    // which is checked at the end.
    pbx.script(method, Answer::reply("601", "<Conference><id>c9</id></Conference>"));
  }
  Conference conf{.id = "as it was"};
  ConfStatus status{};
  EXPECT_EQ(pbxapp_conference_create(&conf, "1001", "1002", nullptr), 4);
  EXPECT_EQ(pbxapp_conference_invite("c7", "1003", 9), 4);
  EXPECT_EQ(pbxapp_conference_operation("c7", "1003", 1), 4);
  // The two calls that only read report the same status as 3, not 4.
  EXPECT_EQ(pbxapp_get_conference_info(&conf, "c7"), 3);
  EXPECT_EQ(pbxapp_get_conference_status(&status), 3);
  EXPECT_STREQ(conf.id, "as it was");
}

TEST_F(Features, NumberToDialFollowsTheVersionOfThePbx) {
  // Room for seven characters and the terminator, so both results are cut. Version 0 drops the dot
  // and gives 9 and 123456; version 1 keeps it and gives 9. and 12345.
  char out[8];
  for (const int version : {0, 1}) {
    pbx.edit([&](Company& company) { company.server_info.serverversion = version; });
    // The version is changed at the PBX, and it takes a new sign-in to bring it to the library.
    ASSERT_EQ(sign_in(), 0);
    EXPECT_EQ(pbxapp_conference_generate_match_number("9.", "12345678", out, sizeof out), 0);
    EXPECT_STREQ(out, version == 0 ? "9123456" : "9.12345");
  }
  EXPECT_EQ(pbxapp_conference_generate_match_number("", "12", out, sizeof out), -1);
  EXPECT_EQ(pbxapp_conference_generate_match_number("9.", nullptr, out, sizeof out), -1);
  EXPECT_EQ(pbxapp_conference_generate_match_number("9.", "12", nullptr, sizeof out), -1);
}

TEST_F(Features, PresenceTextWithoutATerminatorGetsOne) {
  PbxPresence item{.presenceid = "1", .alwaysforward = "no"};
  // This overwrites the last byte too, so the member is no longer a terminated string.
  std::memset(item.stateinfo, 's', sizeof item.stateinfo);
  ASSERT_EQ(pbxapp_set_presence(&item, 1), 0);
  const std::string cut(255, 's');
  // The call writes the terminator into the caller's own item, at the cost of the last of the 256
  // characters.
  EXPECT_EQ(item.stateinfo, cut);
  EXPECT_THAT(pbx.wait_for("PBX_SET_PRESENCE").body,
              testing::HasSubstr("<stateinfo>" + cut + "</stateinfo>"));
}

TEST_F(Features, NamedValueIsSentWithoutWaitingForAnAnswer) {
  // The PBX never answers this method, so a call that waited for the reply could not return 0.
  pbx.script("SET_SINGLECONF", Answer::silence());
  EXPECT_EQ(pbxapp_set_singleconf("language", "de"), 0);
  EXPECT_EQ(pbxapp_set_singleconf("androidtoken", "t1"), 0);
  EXPECT_EQ(pbx.wait_for("SET_SINGLECONF", 1).body,
            "<SingleConfig><confname>language</confname><confvalue>de</confvalue>"
            "<c2value></c2value></SingleConfig>");
  // The value of androidtoken travels in c2value and leaves confvalue empty, the reverse of
  // language above.
  EXPECT_EQ(pbx.wait_for("SET_SINGLECONF", 2).body,
            "<SingleConfig><confname>androidtoken</confname><confvalue></confvalue>"
            "<c2value>t1</c2value></SingleConfig>");
}

using PushSettings = StartedUp;

TEST_F(PushSettings, GoIntoTheNextLogin) {
  // Signs in and returns the push fields of that LOGIN, joined by spaces. Older requests are
  // forgotten first, or wait_for would find the previous login. An empty field shows as two spaces
  // in a row.
  const auto at_next_login = [this] {
    pbx.forget();
    EXPECT_EQ(sign_in(), 0);
    const auto sent = pbx.wait_for("LOGIN").record<LoginData>();
    return std::string(sent.pushmode) + " " + sent.tokenid + " " + sent.push2mode + " " +
           sent.token2id;
  };

  // With 0 as the last argument the settings are only kept, which works without a connection. With
  // 1, as below, they are also sent and the PBX's status is returned.
  EXPECT_EQ(pbxapp_set_pushinfo("apns", "t1", "voip", "t2", 0), 0);
  // Neither can be sent yet, and only the token is kept regardless.
  EXPECT_EQ(pbxapp_set_singleconf("resettokenid", "t3"), -1);
  EXPECT_EQ(pbxapp_set_singleconf("pushmode", "unsent"), -1);
  // The reset token has replaced both t1 and t2, while the mode that could not be sent has left no
  // trace.
  EXPECT_EQ(at_next_login(), "apns t3 voip t3");

  pbx.script("SET_PUSH_MODE", Answer::reply("500"));
  // The PBX refuses, yet the new settings are kept for the next login. The null second mode
  // becomes an empty one.
  EXPECT_EQ(pbxapp_set_pushinfo("apns", "t4", nullptr, "t5", 1), 500);
  // The library is signed in by now, so the mode is accepted, and it replaces the first mode only.
  EXPECT_EQ(pbxapp_set_singleconf("pushmode", "other"), 0);
  EXPECT_EQ(at_next_login(), "other t4  t5");
}

TEST(SupportFlags, OnlyTheLowestBitCounts) {
  const auto flags = [](const ServerInfo& info) {
    // The call fills eight bytes; the ninth must still be # afterwards, which shows that nothing
    // is written past them.
    std::string out(9, '#');
    EXPECT_EQ(pbxapp_get_supportfun(&info, out.data()), 0);
    return out;
  };
  const std::string none = std::string(8, '\0') + "#";
  // 3 is 11 in binary and has the lowest bit set, 2 is 10 and has not. The yes is followed by
  // zeros up to the eighth byte.
  EXPECT_EQ(flags({.supportfun = "3"}), "yes" + none.substr(3));
  EXPECT_EQ(flags({.supportfun = "2"}), none);
  EXPECT_EQ(flags({}), none);
}

}  // namespace
}  // namespace quorin::test
