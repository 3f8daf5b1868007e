#include "runtime/text.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using standin::xml;
using testing::ElementsAre;

template <class T>
std::string bytes(const T& record) {
  // The whole struct is copied, with the unused tails of its text fields, so leftovers behind a
  // terminator would show as a difference.
  return std::string(view(&record, sizeof record));
}

class Notifications : public SignedIn {
 protected:
  Event notified(int id, const std::string& body, std::optional<int> count = {}) {
    events.clear();
    pbx.notify(id, body, count);
    return events.wait_for(id);
  }

  // Checks the record with its values and then a body without any of its fields. The second must
  // still raise an event, with a record of full size that is all zero bytes, so that a host can
  // read it at its usual length.
  template <class T>
  void expect_record(int id, int size, const T& record) {
    const Event event = notified(id, xml(record));
    EXPECT_EQ(event.len, size) << id;
    EXPECT_EQ(event.payload, bytes(record)) << id;
    EXPECT_EQ(notified(id, "<other/>").payload, std::string(size, '\0')) << id;
  }
};

// The sizes are written as numbers because hosts depend on the layout: a field that grew or moved
// would change both sides of a sizeof alike and go unnoticed. "A & B" and the German text also
// check escaping and UTF-8.
TEST_F(Notifications, EachSingleRecordArrivesInItsLayout) {
  expect_record(2014, 88, FeatureCode{"*1", "*2", "yes"});
  expect_record(2015, 348, PbxConf{"yes", "no", 30});
  expect_record(2022, 660, VoicemailStatus{"new", "1001", "m1", 2});
  expect_record(2023, 180, DialCancel{"1001", "A & B", "yes", "17.4", 99});
  expect_record(2026, 1024, PbxPresence{"1001", "2", "3", "Zu Tisch – später"});
  expect_record(2027, 328, PresenceStatus{"1002", "4", "away"});
  expect_record(2028, 8, IMStatus{"on"});
  for (const int id : {2030, 2031, 2032}) expect_record(id, 48, NotifyMessage{"kind", "text"});
  expect_record(3001, 100, ConfStatusChange{"6400", "1003", 1});
}

TEST_F(Notifications, ListHasAsManyRecordsAsItsCountSays) {
  // Three are announced and two sent, so a record of 72 zero bytes fills the third place. Without
  // a count the list is read as a single record and the second is left out.
  const std::vector<ExtStatus> two{{"1002", 1, 2}, {"1003", 3, 4}};
  EXPECT_EQ(notified(2001, xml(two), 3).payload,
            bytes(two[0]) + bytes(two[1]) + std::string(72, '\0'));
  EXPECT_EQ(notified(2001, xml(two)).payload, bytes(two[0]));
  const std::vector<Call> calls{{1, "5550100", 2}, {3, "1002", 4}};
  EXPECT_EQ(notified(2002, xml(calls), 2).payload, bytes(calls[0]) + bytes(calls[1]));
}

TEST_F(Notifications, ChangeOfContactsCarriesItsCounters) {
  const auto contacts = standin::sample_contacts(20);
  const Event event =
      notified(3002, "<Total>40</Total><Cur>20</Cur><Version>7</Version>" + xml(contacts), 20);
  // Twenty contacts of 1144 bytes make 22,880. The last three fields are version, total and
  // current, and they are 0 when the body does not name them, as in the next check.
  EXPECT_THAT(event, testing::FieldsAre(3002, 22'880, testing::_, 7, 40, 20));
  EXPECT_EQ(xml(event.list<ExtContactDetail>()), xml(contacts));
  EXPECT_THAT(notified(3002, xml(contacts[3])),
              testing::FieldsAre(3002, 1144, bytes(contacts[3]), 0, 0, 0));
}

TEST_F(Notifications, OtherIdsArriveWithTheAnnouncedLengthAlone) {
  for (const int id : {1003, 1004, 1005, 1007, 1008, 2010, 2011, 2024, 2025, 2099}) {
    // "<a>12345</a>" has 3 + 5 + 4 = 12 characters. The length is passed on although the payload
    // is empty, so a host must not read len bytes for these ids.
    EXPECT_THAT(notified(id, "<a>12345</a>"), testing::FieldsAre(id, 12, "", 0, 0, 0));
  }
}

TEST_F(Notifications, CallRecordArrivesAsItsRowIfItWasStored) {
  CallCdr call = standin::sample_call_records(1).at(0);
  const Event event = notified(2003, xml(call));
  // 840 is the size of the stored row, a Cdr, and not of the CallCdr that the PBX sent.
  EXPECT_EQ(event.len, 840);
  EXPECT_STREQ(event.as<Cdr>().srcnum, call.srcnum);
  set_text(call.dstchannel, "");  // it went to the mailbox
  pbx.notify(2003, xml(call));
  settle();
  // The one event is the first record's. The second was not stored and must raise none.
  EXPECT_EQ(events.count(), 1u);
}

// A start-up would take the keys of the connection that brings them.
TEST_F(Notifications, StartUpWhileSignedInIsRefusedAndTheyStillArrive) {
  const AppInfo app = app_info();
  EXPECT_EQ(pbxapp_init_app_info(&app, nullptr), -2);
  // The refusal holds for another user too, and the session of the first goes on.
  EXPECT_EQ(pbxapp_init_login_info(&app, nullptr, 0, nullptr, 0, standin::kOtherUser, "other"), -2);
  EXPECT_EQ(pbxapp_is_login(), 1);
  EXPECT_EQ(notified(2028, xml(IMStatus{"on"})).payload, bytes(IMStatus{"on"}));
  EXPECT_EQ(pbx.count("LOGIN"), 0U) << "on the same connection";

  // The refusal ends with the session: after the logout the same call gives 0.
  ASSERT_EQ(pbxapp_logout(), 0);
  EXPECT_EQ(pbxapp_init_app_info(&app, nullptr), 0);
}

TEST_F(Notifications, SipAccountIsMergedIntoTheServerInfo) {
  pbx.edit([](Company& company) { set_text(company.server_info.showprivacypolicy, "yes"); });
  ASSERT_EQ(sign_in(), 0);
  ServerInfo expected = server_info;
  // The caller of the login sees "yes", but the record kept for later notifications has this field
  // empty.
  set_text(expected.showprivacypolicy, "");
  EXPECT_EQ(xml(notified(2013, "").as<ServerInfo>()), xml(expected));

  set_text(expected.username, "2001");
  set_text(expected.registername, "reg");
  set_text(expected.transport, "3");
  set_text(expected.srtp, "on");
  set_text(expected.sippasswd, "new");
  set_text(expected.sipport, "5070");
  set_text(expected.sipmappingport, "6070");
  const SipExtensionInfo account{"2001", "reg", "3", "on", "new", "5070", "6070", "10.9.9.9"};
  EXPECT_EQ(xml(notified(2012, xml(account)).as<ServerInfo>()), xml(expected));
  // A 2013 without a body hands out the kept record, which shows that the merge lasts beyond its
  // own event.
  EXPECT_EQ(xml(notified(2013, "").as<ServerInfo>()), xml(expected));
}

// Covers a negative count, a count far too large, bodies without the expected record and XML that
// does not close. The final 2013 is the marker: once it has arrived, the others have been dealt
// with. Its SIP password shows that the 2012 without an account did not blank the stored one.
TEST_F(Notifications, MalformedOnesRaiseNothingAndWipeNothing) {
  pbx.notify(2001, "", -1);
  pbx.notify(3002, "", 2'000'000);
  pbx.notify(2003, "<other/>");
  pbx.notify(2012, "<other/>");
  pbx.notify(2010, "<unclosed>");
  pbx.notify(2013);
  EXPECT_STREQ(events.wait_for(2013).as<ServerInfo>().sippasswd, standin::kSipPassword);
  EXPECT_THAT(events.ids(), ElementsAre(2013));
}

TEST_F(Notifications, OnlyAFewPassOnceTheLogoutHasBegun) {
  Answer answer = Answer::usual();
  for (const int id : {2001, 1005, 2010, 1007, 1008, 2030, 2031, 2032, 2099}) {
    // These notifications reach the library ahead of the reply to LOGOUT, while it is still
    // waiting for it. Of the nine, five pass, in the order sent.
    answer = answer.preceded_by(standin::notification(id));
  }
  pbx.script_once("LOGOUT", answer);
  pbxapp_logout();
  EXPECT_THAT(events.ids(), ElementsAre(1005, 1007, 1008, 2031, 2032));
}

TEST_F(Notifications, FloodArrivesWholeAndInOrder) {
  constexpr int kCount = 10'000;  // more than the library takes off the transport at a time
  std::vector<std::string> texts;
  for (int i = 0; i < kCount; ++i) {
    // The status field serves as a running number, so a lost, doubled or swapped notification
    // breaks the sequence below.
    texts.push_back(standin::notification(2001, xml(ExtStatus{"1002", i})));
  }
  pbx.push(texts);
  events.wait_for(2001, kCount, std::chrono::seconds(60));
  int expected = 0;
  // ASSERT stops at the first break, as every later number would fail as well.
  for (const Event& event : events.all()) ASSERT_EQ(event.as<ExtStatus>().status, expected++);
}

}  // namespace
}  // namespace quorin::test
