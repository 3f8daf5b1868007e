// What the stand-in PBX knows. Requests read and change it, and so may a test (Pbx::edit).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <quorin/records.h>

namespace quorin::standin {

// The sample company has the extensions 1001 to 1036, all with one password.
inline constexpr const char* kUser = "1001";
inline constexpr const char* kOtherUser = "1002";
inline constexpr const char* kPassword = "Harbour-7-Lights";
inline constexpr const char* kQrCodeId = "5d1c0e7a9b3f4286";  // signs kUser in
inline constexpr const char* kSipPassword = "s1p-Tide-4471";
inline constexpr const char* kSerialNumber = "3691A0274518";

struct Account {
  std::string password;
  std::string qr_code_id;         // empty: none was issued
  bool qr_code_expired = false;   // a login with it is answered 408
  bool default_password = false;  // sent as "defpassword"
  int wrong_passwords = 0;        // in a row; at Company::lock_after the account is locked
};

// Only the accounts and the contact cards belong to a user. Whoever signs in gets the same
// settings, mailbox and call records.
struct Company {
  // Sent at login as it stands, except that these are filled in where they are empty: username,
  // registername, defpassword, md5password (for a QR code), and sipencryptpass (from sip_password,
  // unless sippasswd is set). A srvaeskey is the connection's key from the next record on.
  ServerInfo server_info{};
  std::string sip_password;
  std::map<std::string, Account> accounts;  // by user name
  int lock_after = 5;

  // A client with version v is sent the contacts whose modifyid is above v.
  int contact_version = 0;
  std::vector<ExtContactDetail> contacts;
  size_t contacts_per_page = 20;
  std::vector<ExtStatus> statuses;
  std::vector<ExtStatus> changed_statuses;
  std::vector<RouteSummary> routes;

  RingPriority ring_priority{};
  FollowMeSetting follow_me{};
  CallSetting call_setting{};
  std::map<std::string, SingleConfig> config;  // by name; "HttpKey" guards the audio files
  PushToken push{};
  std::vector<PbxPresence> presence;
  std::vector<PresenceOtherdata> forwarding_targets;
  IMInfo im{};
  AppDownloadUrl app_download{};
  std::string privacy_policy;  // HTML

  std::vector<Conference> conferences;
  size_t max_conferences = 4;  // a further one is answered 601

  std::vector<CallCdr> call_records;  // newest first, as they are sent
  std::vector<QNVoiceMail> voicemail;
  std::vector<Recording> recordings;
  std::map<std::string, std::string> photos;  // by a contact's photoaddr
  std::map<std::string, std::string> audio;   // by the filename of a message or a recording
};

// 36 extensions, 24 call records, 3 messages (2 unread), 3 recordings and a few photos.
Company sample_company();

// The same every time. Extensions count up from 1001, each with modifyid 1.
std::vector<ExtContactDetail> sample_contacts(size_t count);

// Calls of kUser, newest first, an hour apart and none a duplicate of another.
std::vector<CallCdr> sample_call_records(size_t count);

// Bytes of every value without a pattern, for a photo or a sound.
std::string sample_bytes(size_t size, unsigned seed = 1);

}  // namespace quorin::standin
