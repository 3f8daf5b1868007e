// Every feature call that asks the PBX, in one table. Bodies and replies are literal, so that they
// owe nothing to the writer and the reader that the stand-in shares with the library.
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

// ---- What the host got, as a text ----

std::string shown(int result) {
  return std::to_string(result);
}

// The record's element without the members that are empty or 0.
template <class T>
std::string members_set(const T& record) {
  static const std::regex unset("<([a-z]\\w*)>0?</\\1>");
  return std::regex_replace(standin::xml(record), unset, "");
}

template <class T>
std::string shown(T* result) {
  const Result<T> owned(result);
  return owned ? members_set(*owned) : "NULL";
}

std::string shown(char* result) {
  const Result<char> owned(result);
  return owned ? owned.get() : "NULL";
}

// `get` takes the count as its last argument.
template <class Get, class... Arguments>
std::string shown_list(Get get, Arguments... arguments) {
  int count = -7;
  const auto records = get(arguments..., &count);
  const Result<void> owned(records);
  if (records == nullptr) return count < 0 ? "NULL" : "NULL with a count";
  std::string text;
  for (int i = 0; i < count; ++i) text += members_set(records[i]);
  return text;
}

// A conference call's result, or on success the record that it filled.
template <class T>
std::string shown_filled(int result, const T& record) {
  return result == 0 ? members_set(record) : shown(result);
}

// ---- The table ----

struct Failures {
  const char* refused;    // the PBX says 403
  const char* senseless;  // it says something that is no status
  const char* malformed;  // its reply has an empty rspid
  const char* unsent;     // there has been no login
};

constexpr Failures kStatus{"403", "-4", "-4", "-1"};
constexpr Failures kPointer{"NULL", "NULL", "NULL", "NULL"};
constexpr Failures kNumber{"0", "0", "-4", "-1"};
constexpr Failures kConference{"3", "3", "2", "1"};

struct Row {
  std::string method;
  std::function<std::string()> call;
  Failures failures;
  std::string body;
  std::string reply;
  std::optional<int> cnt;
  // What the host gets for that reply. By default its records, or 0 when it has none.
  std::optional<std::string> result;
};

using Rows = std::vector<Row>;

constexpr const char* kCard =
    "<ExtContactDetail><extension>1002</extension><username>Ada &amp; Co</username>"
    "<modifyid>6</modifyid><ossphotoaddr>c/1002.jpg</ossphotoaddr></ExtContactDetail>";
constexpr const char* kTwoStates =
    "<ExtStatus><extension>1001</extension><status>1</status></ExtStatus>"
    "<ExtStatus><extension>1002</extension><status>4</status><presenceid>2</presenceid>"
    "</ExtStatus>";

Rows extension_rows() {
  static constexpr ExtContactDetail card{.extension = "1001", .mobile = "0170", .modifyid = 3};
  return {
      {"GET_EXT_STATUS", [] { return shown_list(pbxapp_get_extstatus); }, kPointer, "", kTwoStates,
       2},
      {"FIRST_GET_ALL_EXT_STATUS", [] { return shown_list(pbxapp_first_get_all_extstatus); },
       kPointer, "", "ExtensionStatus=1001:1:0;1002:4:2;", 2, kTwoStates},
      {"GET_CHANGE_EXT_STATUS", [] { return shown_list(pbxapp_get_change_ext_status); }, kPointer,
       "", "ExtensionStatus=1001:1:0;1002:4:2;", 2, kTwoStates},
      {"GET_EXT_CONTACT_INFO", [] { return shown(pbxapp_get_extcontactinfo()); }, kPointer, "",
       kCard},
      {"SET_EXT_CONTACT_INFO", [] { return shown(pbxapp_set_extcontactinfo(&card)); }, kStatus,
       "<ExtContactDetail><extension>1001</extension><username></username><email></email>"
       "<mobile>0170</mobile><wechatid></wechatid><photoaddr></photoaddr><modifyid>3</modifyid>"
       "<isdelete>0</isdelete><enableext></enableext><presenceid></presenceid>"
       "<stateinfo></stateinfo><imid></imid><callerid></callerid><photoversion></photoversion>"
       "<ossphotoaddr></ossphotoaddr></ExtContactDetail>"},
      // A refusal has no count, and so reads as "no routes": one empty record.
      {"GET_ALLOW_ROUTE", [] { return shown_list(pbxapp_get_extallowroutes); },
       Failures{"", "", "NULL", "NULL"}, "",
       "<RouteSummary><routename>local</routename><prefix>9.</prefix></RouteSummary>", 1},
      {"MODIFY_PASSWORD", [] { return shown(pbxapp_modify_password("a&b/c", "n\xc3\xa9w <1>")); },
       kStatus,
       "<Password><oldpwd>a%26b%2fc</oldpwd><newpwd>n%c3%a9w%20&lt;1&gt;</newpwd></Password>"},
  };
}

Rows contact_rows() {
  static int version = 0;
  static int isend = 0;
  const auto page = [](int* count) {
    return pbxapp_get_all_ext_detailed_info(4, &version, count, &isend);
  };
  return {
      {"CONTACT_VERSION", [] { return shown(pbxapp_get_contact_version()); }, kNumber, "",
       "<ContactVersion><version>12</version></ContactVersion>", std::nullopt, "12"},
      {"SYNC_EXT_CONTACT_INFOS",
       [] { return shown_list(pbxapp_sync_extcontactinfos, 4, &version); }, kPointer,
       "<ContactVersion><version>4</version></ContactVersion>", kCard, 1},
      {"GET_ALL_EXT_DETAILED_INFO", [page] { return shown_list(page); }, kPointer,
       "<ContactVersion><version>4</version></ContactVersion>", kCard, 1},
      {"GET_SPECIFIC_EXT_INFO", [] { return shown(pbxapp_get_specific_ext_info("1002")); },
       kPointer,
       "<ExtContactSummary><extension>1002</extension><modifyid>0</modifyid></ExtContactSummary>",
       kCard},
      {"GET_EXT_VERSION", [] { return shown_list(pbxapp_get_ext_version, 0); }, kPointer,
       "<localversion>0</localversion>",
       "<ExtensionVersion><extension>1002</extension><version>5</version></ExtensionVersion>", 1},
  };
}

Rows call_setting_rows() {
  constexpr const char* kRing =
      "<RingPriority><ringingpriority>app</ringingpriority>"
      "<firstringtimeout>15</firstringtimeout></RingPriority>";
  constexpr const char* kOther =
      "<CallSetting><callwaiting>yes</callwaiting><dnd>no</dnd><busycallback>no</busycallback>"
      "<ringtimeout>30</ringtimeout></CallSetting>";
  static constexpr RingPriority ring{"app", 15};
  static constexpr CallSetting other{"yes", "no", "no", 30};
  static constexpr FollowMeSetting follow{.mobile = "0170", .ntransfernum = "1003"};
  return {
      {"PBX_SET_RING_PRIORITY", [] { return shown(pbxapp_set_ringpriority(&ring)); }, kStatus,
       kRing},
      {"PBX_GET_RING_PRIORITY", [] { return shown(pbxapp_get_ringpriority()); }, kPointer, "",
       kRing},
      {"PBX_SET_FOLLOWME", [] { return shown(pbxapp_set_followme(&follow)); }, kStatus,
       "<FollowMeSetting><mobile>0170</mobile><mobileprefix></mobileprefix>"
       "<alwaysforward></alwaysforward><atransferto></atransferto><atransferext></atransferext>"
       "<atransferprefix></atransferprefix><atransfernum></atransfernum>"
       "<busyforward></busyforward><btransferto></btransferto><btransferext></btransferext>"
       "<btransferprefix></btransferprefix><btransfernum></btransfernum>"
       "<noanswerforward></noanswerforward><ntransferto></ntransferto>"
       "<ntransferext></ntransferext><ntransferprefix></ntransferprefix>"
       "<ntransfernum>1003</ntransfernum></FollowMeSetting>"},
      {"PBX_GET_FOLLOWME", [] { return shown(pbxapp_get_followme()); }, kPointer, "",
       "<FollowMeSetting><busyforward>yes</busyforward></FollowMeSetting>"},
      {"PBX_SET_OTHER_SETTING", [] { return shown(pbxapp_set_other_setting(&other)); }, kStatus,
       kOther},
      {"PBX_GET_OTHER_SETTING", [] { return shown(pbxapp_get_other_setting()); }, kPointer, "",
       kOther},
      {"SYNC_PBX_CONF", [] { return shown(pbxapp_sync_pbxconf()); }, kPointer, "",
       "<PbxConf><dnd>yes</dnd><ringtimeout>25</ringtimeout></PbxConf>"},
  };
}

Rows account_rows() {
  return {
      {"GET_SINGLECONF", [] { return shown(pbxapp_get_singleconf("language")); }, kPointer,
       "<SingleConfig><confname>language</confname><confvalue></confvalue><c2value></c2value>"
       "</SingleConfig>",
       "<SingleConfig><confname>language</confname><confvalue>de</confvalue></SingleConfig>"},
      {"SET_PUSH_MODE", [] { return shown(pbxapp_set_pushinfo("apns", "t1", nullptr, "t2", 1)); },
       kStatus,
       "<PushToken><pushmode>apns</pushmode><tokenid>t1</tokenid><push2mode></push2mode>"
       "<token2id>t2</token2id></PushToken>"},
      {"GET_SIPEXT_INFO", [] { return shown(pbxapp_get_sipext_info()); }, kPointer, "",
       "<SipExtensionInfo><name>1001</name><port>5060</port></SipExtensionInfo>"},
      {"GET_IM_INFO", [] { return shown(pbxapp_get_im_info()); }, kPointer, "",
       "<IMInfo><imid>im-1001</imid><immembernum>50</immembernum></IMInfo>"},
      {"GET_APP_DOWNLOAD_URL", [] { return shown(pbxapp_get_appdownloadurl()); }, kPointer, "",
       "<AppDownloadUrl><url>https://app.example/?a=1&amp;b=2</url></AppDownloadUrl>"},
      {"OPERATE_PC_LOGOUT", [] { return shown(pbxapp_operate_pc_logput()); }, kStatus},
  };
}

std::string presence_element(const std::string& id, const std::string& stateinfo) {
  std::string text = "<PbxPresence><extid></extid><currentid></currentid><presenceid>" + id +
                     "</presenceid><stateinfo>" + stateinfo + "</stateinfo>";
  const auto add_empty = [&](const std::string& name) { text += "<" + name + "></" + name + ">"; };
  for (const std::string when : {"always", "noanswer", "busy"}) {
    add_empty(when + "forward");
    for (const char* what : {"to", "num", "ext", "prefix", "queue", "ringgroup", "ivr"}) {
      add_empty(when.substr(0, 1) + "transfer" + what);
    }
  }
  for (const char* name : {"dnd", "ringingpriority1", "ringingpriority2", "extension"}) {
    add_empty(name);
  }
  return text + "</PbxPresence>";
}

Rows presence_rows() {
  static PbxPresence items[] = {{.presenceid = "1"}, {.presenceid = "2", .stateinfo = "Lunch"}};
  constexpr const char* kEntry = "<PbxPresence><presenceid>2</presenceid></PbxPresence>";
  return {
      {"PBX_GET_PRESENCE", [] { return shown_list(pbxapp_get_presence, nullptr); }, kPointer,
       "<presenceid></presenceid>", kEntry, 1},
      {"PBX_GET_PRESENCE", [] { return shown_list(pbxapp_get_presence, "2</presenceid><a>&"); },
       kPointer, "<presenceid>2&lt;/presenceid&gt;&lt;a&gt;&amp;</presenceid>", kEntry, 1},
      {"PBX_SET_PRESENCE", [] { return shown(pbxapp_set_presence(items, 2)); }, kStatus,
       presence_element("1", "") + presence_element("2", "Lunch")},
      {"GET_QUEUE_RINGG_IVR", [] { return shown_list(pbxapp_get_presence_other_data); }, kPointer,
       "",
       "<PresenceOtherdata><type>queue</type><number>6700</number><name>Sales</name>"
       "</PresenceOtherdata>",
       1},
  };
}

Rows conference_rows() {
  constexpr const char* kRunning =
      "<Conference><id>c7</id><host>1001</host><members>1002,1003</members></Conference>";
  const auto create = [] {
    Conference conf{.id = "not sent"};
    return shown_filled(pbxapp_conference_create(&conf, "1001", "1002,1003", "Weekly"), conf);
  };
  const auto info = [] {
    Conference conf{.name = "not sent", .notify = "yes"};
    return shown_filled(pbxapp_get_conference_info(&conf, "c7"), conf);
  };
  const auto status = [] {
    ConfStatus all{};
    return shown_filled(pbxapp_get_conference_status(&all), all);
  };
  return {
      {"PBX_CREATE_CONFERENCE", create, kConference,
       "<Conference><id></id><name>Weekly</name><host>1001</host><members>1002,1003</members>"
       "<datetime></datetime><notify></notify></Conference>",
       kRunning},
      {"PBX_INVITE_CONFERENCE_MEMBER",
       [] { return shown(pbxapp_conference_invite("c7", "1004", 9)); }, kConference,
       "<InviteConfMembers><confid>c7</confid><members>1004</members><maxcount>9</maxcount>"
       "</InviteConfMembers>"},
      {"PBX_CONFERENCE_OPERATION",
       [] { return shown(pbxapp_conference_operation("c7", "1004", 2)); },
       Failures{"3", "3", "2", "-1"},
       "<ConfOperation><confid>c7</confid><member>1004</member><operation>2</operation>"
       "</ConfOperation>"},
      {"PBX_GET_CONFERENCE_INFO", info, kConference,
       "<Conference><id>c7</id><name></name><host></host><members></members>"
       "<datetime></datetime><notify>yes</notify></Conference>",
       kRunning},
      {"PBX_GET_CONFERENCE_STATUS", status, kConference, "",
       "<ConfStatus><allconfid>c7,c9</allconfid></ConfStatus>"},
  };
}

Rows voicemail_rows() {
  constexpr const char* kMessage =
      "<QNVoiceMail><msgid>m1</msgid><isread>no</isread><filesize>8044</filesize></QNVoiceMail>";
  static constexpr SearchRecord search{.appcount = 20, .caller = "1002"};
  static constexpr PlaySound sound{"monitor", "a.wav"};
  return {
      {"GET_ALL_VOICEMAIL",
       [] { return shown_list(pbxapp_get_voicemail_by_datetime, "2024-03-01 08:00:00", "read"); },
       kPointer,
       "<SearchVoiceMail><starttime>2024-03-01 08:00:00</starttime><status>read</status>"
       "</SearchVoiceMail>",
       kMessage, 1},
      {"GET_ALL_UNREAD_VOICEMAIL",
       [] { return shown_list(pbxapp_get_unread_voicemail_by_datetime, nullptr, "read"); },
       kPointer,
       "<SearchVoiceMail><starttime></starttime><status>unread</status></SearchVoiceMail>",
       kMessage, 1},
      {"OPERATE_VOICEMAIL", [] { return shown(pbxapp_operate_voicemail("delete", "m1")); }, kStatus,
       "<OperateVoiceMail><operate>delete</operate><msgid>m1</msgid></OperateVoiceMail>"},
      {"GET_UNREAD_VOICEMAIL", [] { return shown(pbxapp_get_count_of_unread_voicemail()); },
       kNumber, "", "<SingleConfig><confvalue>7</confvalue></SingleConfig>", std::nullopt, "7"},
      {"GET_RECORDING", [] { return shown_list(pbxapp_get_recording, &search); }, kPointer,
       "<SearchRecord><appcount>20</appcount><starttime></starttime><endtime></endtime>"
       "<caller>1002</caller></SearchRecord>",
       "<Recording><time>2020-01-02 10:00:00</time></Recording>", 1,
       "<Recording><time>2020-01-02 10:00:00</time><timestamp>1577937600</timestamp></Recording>"},
      {"PLAY_SOUND_TO_EXTEN", [] { return shown(pbxapp_play_sound_to_exten(&sound)); }, kStatus,
       "<PlaySound><type>monitor</type><filepath>a.wav</filepath></PlaySound>"},
  };
}

Rows file_rows(const ScratchDir& storage) {
  const std::string photo = storage / "photo.jpg";
  const std::string upload = storage / "upload.jpg";
  put_file(upload, "abc");
  constexpr const char* kWhereIsM1 =
      "<DownLoadParam><id>m1</id><type>voicemail</type><filepath></filepath><httpkey></httpkey>"
      "<sbcmark></sbcmark></DownLoadParam>";
  constexpr const char* kThereIsM1 =
      "<DownLoadParam><filepath>/spool/voicemail/m1.wav</filepath><httpkey>k9</httpkey>"
      "<sbcmark>yes</sbcmark></DownLoadParam>";
  return {
      {"GET_DOWNL_AUDIOINFO", [] { return shown(pbxapp_get_downloadinfo("m1", "voicemail")); },
       kPointer, kWhereIsM1, kThereIsM1},
      {"GET_DOWNL_AUDIOINFO",
       [] { return shown(pbxapp_get_audiofile_url("m1", "voicemail", 0, 0, 0)); }, kPointer,
       kWhereIsM1, kThereIsM1, std::nullopt, "https://127.0.0.1/quorin_record/voicemail/m1.wav&k9"},
      {"GET_USER_PHOTO", [photo] { return shown(pbxapp_get_user_photo("a&b.jpg", photo.c_str())); },
       kStatus, "<filepath>a&amp;b.jpg</filepath>", "<photodata>[YLl</photodata>", std::nullopt,
       "0"},
      {"SET_USER_PHOTO", [upload] { return shown(pbxapp_set_user_photo_android(upload.c_str())); },
       kStatus, "<imagedata>[YLl</imagedata>"},
      {"SET_USER_PHOTO", [] { return shown(pbxapp_set_user_photo_ios("a", 1)); }, kStatus,
       "<imagedata>[S?"
       "?</imagedata>"},
      {"GET_PRIVACYPOLICY", [] { return shown(pbxapp_get_privacypolicy("en")); },
       Failures{"-1", "-1", "-3", "-2"},
       "<PrivacyLanguage><language>en</language></PrivacyLanguage>",
       "<privacypolicy>None</privacypolicy>", std::nullopt, "0"},
  };
}

// The zone must be set before the library starts.
struct InUtcPlus8 {
  InUtcPlus8() { set_time_zone("CST-8"); }
};

class EveryFeatureCall : InUtcPlus8, public StartedUp {
 protected:
  EveryFeatureCall() {
    for (const Rows& part :
         {extension_rows(), contact_rows(), call_setting_rows(), account_rows(), presence_rows(),
          conference_rows(), voicemail_rows(), file_rows(storage)}) {
      rows.insert(rows.end(), part.begin(), part.end());
    }
    // With summer time, UTC+6: the recording's 10:00 is 04:00 UTC.
    pbx.edit([](Company& company) {
      std::strcpy(company.server_info.timezone, "5");
      std::strcpy(company.server_info.daylightsavingtime, "yes");
      company.contact_version = 7;
    });
  }

  void expect_for(const Answer& answer, const char* Failures::*expected) {
    ASSERT_EQ(sign_in(), 0);
    for (const Row& row : rows) {
      pbx.forget();
      pbx.script_once(row.method, answer);
      EXPECT_EQ(row.call(), row.failures.*expected) << row.method;
      EXPECT_EQ(pbx.count(row.method), 1U) << row.method;
    }
    EXPECT_EQ(events.count(EVENT_PASSWORD_CHANGED), 0U);
  }

  Rows rows;
};

TEST_F(EveryFeatureCall, SendsItsRequestAndHandsOverTheAnswer) {
  ASSERT_EQ(sign_in(), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    pbx.forget();
    pbx.script_once(row.method, Answer::reply("200", row.reply, row.cnt));
    EXPECT_EQ(row.call(), row.result.value_or(row.reply.empty() ? "0" : row.reply));
    ASSERT_EQ(pbx.count(row.method), 1U);
    EXPECT_EQ(pbx.requests(row.method)[0].body, row.body);
  }
  EXPECT_EQ(events.count(EVENT_PASSWORD_CHANGED), 1U);
}

TEST_F(EveryFeatureCall, ReportsARefusal) {
  expect_for(Answer::reply("403"), &Failures::refused);
}

TEST_F(EveryFeatureCall, DoesNotTakeAWordForSuccess) {
  expect_for(Answer::reply("failed"), &Failures::senseless);
}

TEST_F(EveryFeatureCall, ReportsAMalformedReply) {
  expect_for(Answer::text(R"(<rsp rspid="" sessionid="{sessionid}" cseq="{cseq}"/>)"),
             &Failures::malformed);
}

TEST_F(EveryFeatureCall, FailsBeforeTheFirstLogin) {
  for (const Row& row : rows) EXPECT_EQ(row.call(), row.failures.unsent) << row.method;
}

}  // namespace
}  // namespace quorin::test
