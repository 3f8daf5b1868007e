#include "standin/pbx/company.h"

#include <ctime>
#include <iterator>
#include <random>

#include "runtime/md5.h"
#include "runtime/platform.h"
#include "runtime/text.h"

namespace quorin::standin {
namespace {

constexpr int kFirstExtension = 1001;
constexpr size_t kExtensions = 36;

std::string extension(size_t index) {
  return std::to_string(kFirstExtension + index);
}

std::string name_of(size_t index) {
  static constexpr const char* kGiven[] = {"Ada", "Bruno", "Chen", "Dagny", "Emeka", "Zoë", "Gil"};
  static constexpr const char* kFamily[] = {"Okafor", "Lindqvist", "O'Hara",
                                            "Tanaka", "Müller",    "Reyes"};
  return format("%s %s", kGiven[index % std::size(kGiven)], kFamily[index % std::size(kFamily)]);
}

// Everything in the sample happened at or before 2025-03-14 17:00:00.
std::time_t hours_back(size_t hours) {
  return 1741971600 - static_cast<std::time_t>(hours) * 3600;
}

std::string time_text(std::time_t instant) {
  std::tm parts{};
  char text[32];
  return {text, std::strftime(text, sizeof text, "%F %T", gmtime_r(&instant, &parts))};
}

CallCdr call_record(size_t index) {
  static constexpr const char* kOutcomes[] = {"ANSWERED", "ANSWERED", "NO ANSWER", "BUSY"};
  const bool outgoing = index % 4 == 0;
  const int talk = index % 4 < 2 ? 20 + static_cast<int>(index * 37 % 400) : 0;
  const int ringing = 6;
  const std::time_t start = hours_back(index);
  const std::string other = extension(1 + index % (kExtensions - 1));

  CallCdr call{};
  set_text(call.srcnum, outgoing ? kUser : other);
  set_text(call.dstnum, outgoing ? other : kUser);
  set_text(call.srcchannel, format("SIP/%s-%08zx", call.srcnum, 2 * index));
  set_text(call.dstchannel, format("SIP/%s-%08zx", call.dstnum, 2 * index + 1));
  set_text(call.starttime, time_text(start));
  if (talk > 0) set_text(call.answertime, time_text(start + ringing));
  set_text(call.endtime, time_text(start + ringing + talk));
  set_text(call.duration, std::to_string(ringing + talk));
  set_text(call.billableseconds, std::to_string(talk));
  set_text(call.disposition, kOutcomes[index % 4]);
  set_text(call.clid, call.srcnum);
  set_text(call.linkedid, std::to_string(start) + "." + std::to_string(index));
  return call;
}

ServerInfo server_info(const IMInfo& im) {
  ServerInfo info{};
  set_text(info.os, "linux");
  set_text(info.sn, kSerialNumber);
  set_text(info.version, "8.2.0.14");
  set_text(info.srvaeskey, random_key().value());
  set_text(info.recordcode, "*1");
  set_text(info.transport, "1");
  set_text(info.srtp, "no");
  set_text(info.sipport, "5060");
  set_text(info.sipmappingport, "15060");
  set_text(info.timezone, "0");
  set_text(info.resetappdata, "no");
  set_text(info.daylightsavingtime, "no");
  set_text(info.supportpresence, "yes");
  set_text(info.supportlinkedid, "yes");
  set_text(info.showprivacypolicy, "yes");
  set_text(info.supportim, "yes");
  set_text(info.imid, im.imid);
  set_text(info.imtoken, im.imtoken);
  set_text(info.imappkey, im.imappkey);
  set_text(info.supportfun, "1");
  set_text(info.apiversion, "v1");
  info.serverversion = 1;
  return info;
}

void add_people(Company& company) {
  company.contact_version = 1;
  company.contacts = sample_contacts(kExtensions);
  for (size_t i = 0; i < kExtensions; ++i) {
    company.accounts[extension(i)].password = kPassword;
    ExtStatus status{.status = static_cast<int>(i % 3), .presenceid = 1 + static_cast<int>(i % 4)};
    set_text(status.extension, extension(i));
    company.statuses.push_back(status);
    const std::string photo = company.contacts[i].photoaddr;
    if (!photo.empty()) company.photos[photo] = sample_bytes(3000 + i, i);
  }
  company.accounts[kUser].qr_code_id = kQrCodeId;
  company.changed_statuses = {company.statuses[1], company.statuses[2]};
}

void add_settings(Company& company) {
  company.routes = {{"Local", "9"}, {"International", "00"}};
  company.ring_priority = {"extension", 15};
  company.follow_me = {"5550101", "9", "no"};
  set_text(company.follow_me.busyforward, "yes");
  set_text(company.follow_me.btransferto, "voicemail");
  company.call_setting = {"yes", "no", "no", 30};
  company.config = {{"HttpKey", {"HttpKey", "b7e1f04c92d6a358", "no"}},
                    {"language", {"language", "en"}}};
  company.presence = {{"1", "1", "1", "Available"},
                      {"1", "1", "2", "Away"},
                      {"1", "1", "3", "Do not disturb"},
                      {"1", "1", "4", "At lunch"}};
  for (PbxPresence& entry : company.presence) set_text(entry.extension, kUser);
  company.forwarding_targets = {
      {"queue", "6700", "Support"}, {"ringgroup", "6200", "Sales"}, {"ivr", "6500", "Main menu"}};
  company.im = {"im-1001", "im-token-4c7d19ae", "im-appkey-83b2f6", "hosted", "online"};
  company.app_download = {"https://apps.example/softphone"};
  company.privacy_policy = "<html><body><p>Calls & messages stay 100% here.</p></body></html>";
}

void add_sounds(Company& company) {
  for (size_t i = 0; i < 3; ++i) {
    const std::string sound = sample_bytes(16000 * (i + 1), 100 + i);
    QNVoiceMail message{.filesize = static_cast<int>(sound.size())};
    set_text(message.msgid, format("msg%04zu", 3 - i));
    set_text(message.datetime, time_text(hours_back(2 + 4 * i)));
    set_text(message.mailboxuser, kUser);
    set_text(message.callerid, extension(3 + 4 * i));
    set_text(message.callername, name_of(3 + 4 * i));
    set_text(message.duration, std::to_string(i + 1));
    set_text(message.filename, format("/var/spool/voicemail/%s/%s.wav", kUser, message.msgid));
    set_text(message.isread, i < 2 ? "no" : "yes");
    set_text(message.filemd5sum, md5_hex(sound));
    company.voicemail.push_back(message);
    company.audio[message.filename] = sound;
  }
  for (size_t i = 0; i < 3; ++i) {
    const std::string sound = sample_bytes(16000 * (i + 4), 200 + i);
    Recording recording{.filesize = static_cast<int>(sound.size())};
    set_text(recording.time, time_text(hours_back(1 + 4 * i)));
    set_text(recording.callernum, extension(2 + 4 * i));
    set_text(recording.callername, name_of(2 + 4 * i));
    set_text(recording.duration, std::to_string(i + 4));
    set_text(recording.filename,
             format("/var/spool/monitor/%s-%s.wav", recording.callernum, kUser));
    set_text(recording.filemd5sum, md5_hex(sound));
    company.recordings.push_back(recording);
    company.audio[recording.filename] = sound;
  }
}

}  // namespace

Company sample_company() {
  Company company;
  add_people(company);
  add_settings(company);
  add_sounds(company);
  company.server_info = server_info(company.im);
  company.sip_password = kSipPassword;
  company.call_records = sample_call_records(24);
  return company;
}

std::vector<ExtContactDetail> sample_contacts(size_t count) {
  std::vector<ExtContactDetail> contacts(count);
  for (size_t i = 0; i < count; ++i) {
    ExtContactDetail& contact = contacts[i];
    set_text(contact.extension, extension(i));
    set_text(contact.username, name_of(i));
    set_text(contact.email, extension(i) + "@harbour.example");
    set_text(contact.mobile, format("555%04zu", (101 + i) % 10000));
    contact.modifyid = 1;
    set_text(contact.enableext, "yes");
    set_text(contact.presenceid, std::to_string(1 + i % 4));
    set_text(contact.imid, "im-" + extension(i));
    set_text(contact.callerid, extension(i));
    if (i < 4) {
      set_text(contact.photoaddr, extension(i) + ".jpg");
      set_text(contact.photoversion, "1");
    }
  }
  return contacts;
}

std::vector<CallCdr> sample_call_records(size_t count) {
  std::vector<CallCdr> calls(count);
  for (size_t i = 0; i < count; ++i) calls[i] = call_record(i);
  return calls;
}

std::string sample_bytes(size_t size, unsigned seed) {
  std::minstd_rand random(seed + 1);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() >> 16);
  return bytes;
}

}  // namespace quorin::standin
