#include <filesystem>

#include "runtime/text.h"
#include "tests/system/fixture.h"

namespace quorin::test {
namespace {

using standin::Encryption;
using testing::ElementsAre;
using testing::HasSubstr;

// What the PBX must receive, and the cache must hand back, in place of standin::kPassword.
constexpr const char* kPasswordHash = "f6a5e95b1d78abbfc87699c5a932332b";
// All three requests of a sign-in must carry this same id, from the key request to the login.
constexpr const char* kSessionId = "81113243d70dcd0bcfa39002e0fcbbbf";

class Login : public StartedUp {
 protected:
  LoginData last_login() const { return pbx.requests("LOGIN").back().record<LoginData>(); }

  // The count of wrong passwords goes to the member pwderrtimes, which a test resets itself before
  // it looks at it.
  int by_input(const LoginInfo& info, int networkstate, const char* mode = "custom") {
    return pbxapp_login_by_user_input(&info, networkstate, &pwderrtimes, &server_info, mode);
  }

  // The id goes in as the password of the LoginInfo, the same place in which pbxapp_parse_url
  // leaves it.
  int by_qr_code(const char* id = standin::kQrCodeId) {
    const LoginInfo info = login_info(standin::kUser, id);
    return pbxapp_login_by_qrcode(&info, NETWORK_LAN, &server_info, 0);
  }

  // The password given here is a decoy: the login has to use the stored credential, and gives -101
  // when there is none.
  int from_cache() {
    LoginInfo info = login_info(standin::kUser, "not looked at");
    return pbxapp_login_sync_with_cache_info(&info, nullptr, nullptr, NETWORK_LAN, "custom");
  }

  // Starts at -1 so that a count left alone can be told from a count of 0.
  int pwderrtimes = -1;
};

TEST_F(Login, ExchangesKeysThenSendsTheHashedPassword) {
  EXPECT_EQ(pbxapp_is_login(), 0);
  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(pbxapp_is_login(), 1);

  // The sequence numbers 100, 101 and 102 and the change from no encryption to RSA to AES pin the
  // order: the AES key travels under the PBX's public key, and the password under that AES key.
  const auto step = [](const char* method, int cseq, Encryption encryption) {
    using standin::Request;
    using testing::Field;
    return AllOf(Field(&Request::method, method), Field(&Request::sessionid, kSessionId),
                 Field(&Request::cseq, cseq), Field(&Request::encryption, encryption));
  };
  EXPECT_THAT(pbx.requests(), ElementsAre(step("PUBLICKEY", 100, Encryption::kNone),
                                          step("EXCHANGEAESKEY", 101, Encryption::kRsa),
                                          step("LOGIN", 102, Encryption::kAes)));
  EXPECT_THAT(pbx.wait_for("EXCHANGEAESKEY").record<AesKey>().key,
              testing::MatchesRegex("[0-9a-f]{16}"));
  const LoginData expected{.username = "1001",
                           .password = "",
                           .useragent = "Linux",
                           .appversion = "3.2",
                           .devicemark = "device-8f31c2",
                           .logintype = "md5",
                           .sdkversion = "2.4.7",
                           .loginmethod = "manual"};
  // The hash is checked by itself and then blanked, so that the remaining fields can be compared
  // as one record.
  LoginData sent = last_login();
  EXPECT_STREQ(sent.password, kPasswordHash);
  set_text(sent.password, "");
  EXPECT_EQ(standin::xml(sent), standin::xml(expected));

  EXPECT_STREQ(server_info.sippasswd, standin::kSipPassword);
  EXPECT_THAT(file_text(storage / "public.key"), HasSubstr("-----BEGIN PUBLIC KEY-----"));
  EXPECT_THAT(events.ids(), ElementsAre(EVENT_LOGIN_SUCCESS));
  // The event carries the same bytes as the ServerInfo that the caller received, not a shortened
  // form of it.
  EXPECT_EQ(events.all().at(0).payload, view(&server_info, sizeof server_info));
}

TEST_F(Login, NetworkStateChoosesTheAddressAndTheSipPort) {
  standin::Pbx remote(0, "127.0.0.2");
  for (standin::Pbx* each : {&pbx, &remote}) {
    each->edit([](Company& company) {
      set_text(company.server_info.sipport, "5060");
      set_text(company.server_info.sipmappingport, "15060");
    });
  }
  LoginInfo info = login_info();
  set_text(info.publicip, "127.0.0.2");
  info.publicport = remote.port();
  set_text(info.pbxidentify, "of no account in this mode");
  // Gives the address and SIP port after a success and the bare result code otherwise, so that
  // both kinds of outcome compare as one string.
  const auto reached = [&](int networkstate) {
    const int result = by_input(info, networkstate);
    return result == 0 ? format("%s:%s", server_info.registerip, server_info.registerport)
                       : std::to_string(result);
  };

  // With both networks allowed the LAN address comes first. The SIP port follows the address used:
  // 5060 on the LAN and the mapped 15060 from outside.
  EXPECT_EQ(reached(NETWORK_LAN), "127.0.0.1:5060");
  EXPECT_EQ(reached(NETWORK_BOTH), "127.0.0.1:5060");
  EXPECT_EQ(reached(NETWORK_REMOTE), "127.0.0.2:15060");
  EXPECT_EQ(pbxapp_check_network_connectivity(), nullptr);
  // 65536 is one more than the highest port, so the LAN address drops out: NETWORK_BOTH goes on to
  // the public one, and NETWORK_LAN has nothing left to try.
  info.localport = 65536;
  EXPECT_EQ(reached(NETWORK_BOTH), "127.0.0.2:15060");

  // With nothing to try, the connection stays.
  EXPECT_EQ(reached(NETWORK_LAN), "1");
  EXPECT_EQ(reached(NETWORK_NONE), "1");
  // One connection for each of the four successes. The two calls that gave 1 opened none.
  EXPECT_EQ(pbx.connections_accepted() + remote.connections_accepted(), 4);
  settle();
  pbxapp_logout();
}

TEST_F(Login, SilentLanAddressGivesWayToTheRemoteOne) {
  LoginInfo info = login_info();
  set_text(info.localip, "127.0.0.2");
  set_text(info.publicip, "127.0.0.1");
  info.publicport = pbx.port();
  ASSERT_EQ(by_input(info, NETWORK_BOTH), 0);
  EXPECT_STREQ(server_info.serverip, "127.0.0.1");
}

// A status alone does not settle the result, as the reason can change it. "login locked" turns 403
// into 407 and leaves the count alone, even with "errtimes:5" behind it, yet changes nothing under
// 404. "errtimes" without a number counts as 0. A status that is zero, negative or no number
// becomes -4, and a 200 without a usable server info becomes -9.
TEST_F(Login, EachRefusalHasItsResult) {
  const struct {
    Answer answer;
    int result;
    int pwderrtimes = -1;
  } cases[] = {
      {Answer::refusal("403", "password mismatch errtimes:3"), 403, 3},
      {Answer::refusal("403", "password mismatch errtimes"), 403, 0},
      {Answer::refusal("403", "login locked, password mismatch errtimes:5"), 407},
      {Answer::reply("403"), 403},
      {Answer::refusal("404", "login mode changed"), 504},
      {Answer::refusal("404", "login locked"), 404},
      {Answer::reply("408"), 408},
      {Answer::reply("411"), 411},
      {Answer::reply("412"), 412},
      {Answer::reply("413"), 413},
      {Answer::reply("0"), -4},
      {Answer::reply("-101"), -4},
      {Answer::reply("denied"), -4},
      {Answer::text("<rsp rspid='200' sessionid='' cseq='{cseq}'/>"), -4},
      {Answer::reply("200", "<sn>1</sn>"), -9},
  };
  for (const auto& refusal : cases) {
    SCOPED_TRACE(refusal.answer.rspid + " " + refusal.answer.content);
    // Without the reset, the 3 from the first case would still be there in the later cases that
    // must not touch the count.
    pwderrtimes = -1;
    pbx.script_once("LOGIN", refusal.answer);
    EXPECT_EQ(by_input(login_info(), NETWORK_LAN), refusal.result);
    EXPECT_EQ(pwderrtimes, refusal.pwderrtimes);
    EXPECT_EQ(pbxapp_is_login(), 0);
  }
  EXPECT_EQ(sign_in(standin::kUser, "wrong"), 403);
  EXPECT_EQ(events.count(), 0u);
  EXPECT_THAT(sdk_log(), HasSubstr("Login failed status:403 and reason:unknow"));
}

// A missing key gives -5, and a key that cannot be used or an exchange without a status gives -6.
// The PBX must see no LOGIN and nothing that it could not read, as a password sent under a wrong
// key would appear there.
TEST_F(Login, FailedKeyExchangeSendsNoPassword) {
  pbx.script_once("PUBLICKEY", Answer::reply("200", "<nokey/>"));
  EXPECT_EQ(sign_in(), -5);
  pbx.script_once("PUBLICKEY", Answer::reply("200", "<publickey>no key</publickey>"));
  EXPECT_EQ(sign_in(), -6);
  pbx.script_once("EXCHANGEAESKEY", Answer::reply(""));
  EXPECT_EQ(sign_in(), -6);
  EXPECT_EQ(pbx.count("LOGIN"), 0u);
  EXPECT_THAT(pbx.unreadable(), testing::IsEmpty());
}

TEST_F(Login, KeyThatCannotBeWrittenIsUsedAllTheSame) {
  // A directory under the name of the key file makes the write fail whatever rights the test runs
  // with.
  std::filesystem::create_directory(storage / "public.key");
  EXPECT_EQ(sign_in(), 0);
  EXPECT_THAT(sdk_log(), HasSubstr("can not write file: " + storage / "public.key"));
}

// Each reply changes the key for what follows it, and here the next record comes directly behind
// the reply. The notification can be read only if the new key is in use before that record is
// taken up: 1005 after the public key, 1007 after the AES key, and 2013 after the login that
// brings srvaeskey. 1002, which the login itself raises, must come before 2013.
TEST_F(Login, RecordBehindEachReplyIsReadUnderWhatThatReplyBrings) {
  pbx.edit([](Company& company) { set_text(company.server_info.srvaeskey, "the PBX's own key"); });
  pbx.script("PUBLICKEY", Answer::usual().followed_by(standin::notification(1005)));
  pbx.script("EXCHANGEAESKEY", Answer::usual().followed_by(standin::notification(1007)));
  pbx.script("LOGIN", Answer::usual().followed_by(standin::notification(2013)));
  ASSERT_EQ(sign_in(), 0);
  settle();
  EXPECT_THAT(events.ids(), ElementsAre(1005, 1007, 1002, 2013));
  EXPECT_STREQ(events.wait_for(2013).as<ServerInfo>().sn, standin::kSerialNumber);
}

TEST_F(Login, EmptyPasswordStandsForTheStoredOne) {
  EXPECT_EQ(pbxapp_passwd_is_null(), 1);
  // With nothing stored, the call fails with -101 before it opens a connection.
  EXPECT_EQ(sign_in(standin::kUser, ""), -101);
  EXPECT_EQ(from_cache(), -101);
  EXPECT_EQ(pbx.connections_accepted(), 0);

  const AppInfo app = app_info();
  // Start-up stores the password, and from here an empty one stands for it.
  EXPECT_EQ(pbxapp_init_login_info(&app, "", 0, nullptr, 0, standin::kUser, standin::kPassword), 0);
  EXPECT_EQ(pbxapp_passwd_is_null(), 0);
  EXPECT_EQ(sign_in(standin::kUser, ""), 0);
  LoginInfo info = login_info(standin::kUser, "");
  EXPECT_EQ(pbxapp_login_sync_with_cache_info(&info, nullptr, nullptr, NETWORK_LAN, nullptr), 0);
  // The caller's empty password is filled with the hash, not with the plain text. The null mode is
  // sent as "manual".
  EXPECT_STREQ(info.password, kPasswordHash);
  EXPECT_STREQ(last_login().loginmethod, "manual");
}

// A 500 says nothing against the QR code, so its id stays stored and the next login from the cache
// sends it again. Once that succeeds, the stored credential becomes the password hash and the
// login type "md5".
TEST_F(Login, QrCodeIdIsKeptUntilThePbxExchangesItForThePassword) {
  pbx.script_once("LOGIN", Answer::reply("500"));
  EXPECT_EQ(by_qr_code(), 500);
  EXPECT_EQ(from_cache(), 0);
  EXPECT_STREQ(last_login().logintype, "qrcode");
  EXPECT_STREQ(last_login().password, standin::kQrCodeId);

  EXPECT_EQ(from_cache(), 0);
  EXPECT_STREQ(last_login().logintype, "md5");
  EXPECT_STREQ(last_login().password, kPasswordHash);
}

// 408 means that the id can never work again, so it is dropped, unlike after the 500 above, and
// the cache has nothing to offer.
TEST_F(Login, ExpiredQrCodeIsForgotten) {
  pbx.edit([](Company& company) { company.accounts[standin::kUser].qr_code_expired = true; });
  EXPECT_EQ(by_qr_code(), 408);
  EXPECT_EQ(from_cache(), -101);
}

TEST_F(Login, FailedSwitchOfAccountsBringsThePreviousOneBack) {
  const auto switch_with = [&](const char* id) {
    const LoginInfo info = login_info(standin::kOtherUser, id);
    return pbxapp_login_by_other_account(&info, NETWORK_LAN, &server_info, 0);
  };
  pbx.edit([](Company& company) { company.accounts[standin::kOtherUser].qr_code_id = "second"; });
  ASSERT_EQ(sign_in(), 0);
  EXPECT_EQ(switch_with("wrong"), 403);
  // Success events are counted from the start of the test: 1 is the first sign-in, 2 the return to
  // kUser after the failed switch, 3 the successful switch and 4 the login after the change of
  // network. The fourth shows that the new account has replaced the old one in the store too.
  EXPECT_STREQ(events.wait_for(EVENT_LOGIN_SUCCESS, 2).as<ServerInfo>().username, standin::kUser);

  EXPECT_EQ(switch_with("second"), 0);
  EXPECT_STREQ(last_login().logintype, "qrcode");
  pbxapp_network_changed(NETWORK_LAN);
  EXPECT_STREQ(events.wait_for(EVENT_LOGIN_SUCCESS, 4).as<ServerInfo>().username,
               standin::kOtherUser);
}

TEST_F(Login, EveryVariantRefusesNull) {
  EXPECT_EQ(pbxapp_login_by_user_input(nullptr, NETWORK_LAN, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(pbxapp_login_by_url(nullptr, NETWORK_LAN, nullptr, 0), -1);
  EXPECT_EQ(pbxapp_login_by_other_account(nullptr, NETWORK_LAN, nullptr, 0), -1);
  EXPECT_EQ(pbxapp_login_sync_with_cache_info(nullptr, nullptr, nullptr, NETWORK_LAN, nullptr), -1);
  EXPECT_EQ(pbxapp_pc_auto_login(nullptr, nullptr, nullptr, NETWORK_LAN, nullptr), -1);
}

TEST_F(Login, FieldsWithoutATerminatorAreCut) {
  LoginInfo info = login_info();
  // The arrays are filled to their last byte, so a plain string copy would run on into the next
  // field.
  std::memset(info.username, '7', sizeof info.username);
  std::memset(info.password, 'p', sizeof info.password);
  std::memset(info.cachetype, 'c', sizeof info.cachetype);
  // A result above 400 comes from the PBX, so the request was sent and not refused locally. The
  // 64-byte name arrives as 63 characters, as the last byte is needed for the terminator.
  EXPECT_GT(by_input(info, NETWORK_LAN), 400);
  EXPECT_EQ(last_login().username, std::string(63, '7'));
}

}  // namespace
}  // namespace quorin::test
