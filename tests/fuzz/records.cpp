// Records from XML: one by one, and as the replies of the PBX hold them.
#include <algorithm>
#include <cstring>
#include <memory>

#include "pbxclient/control/envelope.h"
#include "pbxclient/control/record_cutter.h"
#include "pbxclient/features/dial_pattern.h"
#include "pbxclient/features/replies.h"
#include "pbxclient/login/login_data.h"
#include "runtime/cipher.h"
#include "runtime/codecs.h"
#include "runtime/md5.h"
#include "runtime/settings.h"
#include "tests/fuzz/targets.h"

namespace quorin::fuzz {
namespace {

constexpr size_t kAmpleRoom = 1 << 20;

// The type that the input names, or else any.
const RecordType& type_for(std::string_view input) {
  const auto types = all_record_types();
  const std::string_view root = between(input, "<", ">").value_or("");
  const auto named = std::find_if(types.begin(), types.end(),
                                  [&](const RecordType* type) { return type->name == root; });
  return named != types.end() ? **named : *types[input.size() % types.size()];
}

// What a host sees of a member. One that it left unterminated counts without its last byte.
std::string_view value_of(const Member& member, const std::vector<char>& record) {
  const std::string_view bytes(&record[member.offset], member.width);
  return member.kind == MemberKind::kText ? until_nul(bytes.substr(0, member.width - 1)) : bytes;
}

void check_round_trip(const RecordType& type, const std::vector<char>& record, size_t tight_room) {
  const std::string xml = record_xml(type, record.data(), kAmpleRoom).value();
  std::vector<char> again(type.size, 'x');
  FUZZ_CHECK(read_record(type, again.data(), xml));
  for (const Member& member : type.members) {
    FUZZ_CHECK(value_of(member, again) == value_of(member, record));
  }

  std::vector<char> room(tight_room);
  FUZZ_CHECK(write_record(type, record.data(), room) == (xml.size() < tight_room));
  FUZZ_CHECK(room.data() == xml.substr(0, tight_room - 1));
}

template <class T>
void check_list(List<T> list) {
  FUZZ_CHECK(list.found <= list.announced && list.announced <= kMaxListBytes / sizeof(T));
  for (const T& record : list.room().first(list.found)) {
    FUZZ_CHECK(texts_are_terminated(record_type<T>(), &record));
  }
  const size_t found = list.found;
  int count = -1;
  const HostPtr<T> released(list.release(count));
  FUZZ_CHECK(count == -1 || (released && static_cast<size_t>(count) == found));
}

// Only the lists that the reply seems to hold, since each may take 64 MiB.
template <class... T>
void check_element_lists(std::string_view cnt, std::string_view reply) {
  ((contains(reply, record_name<T>()) ? check_list(read_element_list<T>(cnt, reply)) : void()),
   ...);
}

void check_photo(std::string_view reply) {
  const PhotoReply photo = read_photo(reply);
  const auto claimed = between(reply, "<md5sum>", "</md5sum>");
  if (photo.verdict == PhotoReply::kSound && claimed) FUZZ_CHECK(md5_hex(photo.bytes) == *claimed);
  FUZZ_CHECK(from_base64(to_base64(photo.bytes)) == photo.bytes);
}

void check_server_info(std::string_view reply) {
  ServerInfo server{};
  if (!data2struct(reply, server)) return;
  // The password in the clear stands in for one that the PBX has encrypted.
  const std::string password(text_of(server.sippasswd));
  const auto cipher = aes_ecb(Direction::kEncrypt, password, settings::kSipPasswordKey);
  if (cipher) FUZZ_CHECK(sip_aes_decrypt(to_base64(*cipher)) == password);

  adapt_server_info(server, {"pbx", "127.0.0.1", reply.size() % 2 == 0, reply.size() % 3 == 0});
  FUZZ_CHECK(texts_are_terminated(record_type<ServerInfo>(), &server));
}

void check_public_key(std::string_view reply) {
  const auto pem = between(reply, "<publickey>", "</publickey>");
  auto key = pem ? RsaKey::from_public_pem(*pem) : std::nullopt;
  if (!key) return;
  const Keys keys{ENCRYPT_RSA, std::make_shared<const RsaKey>(std::move(*key)), ""};
  const auto record = seal_envelope(write_envelope(CHANGEAESKEY, "", 101, "", ""), keys);
  if (record) FUZZ_CHECK(record->find(kSeparator) == keys.public_key->size());
}

void check_route(std::string_view reply) {
  RouteSummary route{};
  if (!data2struct(reply, route)) return;
  const std::string_view pattern = text_of(route.prefix);
  FUZZ_CHECK(is_dialpattern_match(pattern, generate_match_number(pattern, 32)));
  FUZZ_CHECK(number_to_dial(pattern, "5550100", 1).ends_with("5550100"));
}

}  // namespace

// The input is an element, and then also the bytes of a record as a careless host might fill it.
void record_reader(std::string_view input) {
  const RecordType& type = type_for(input);
  const std::vector<char> unread(type.size, 'x');
  std::vector<char> record = unread;
  const bool read = read_record(type, record.data(), input);
  FUZZ_CHECK(texts_are_terminated(type, record.data()) || (!read && record == unread));
  check_round_trip(type, record, input.size() + 1);

  input.copy(record.data(), record.size());
  check_round_trip(type, record, input.size() + 1);
}

// The input is the text of a reply, which goes to the reader of every kind of reply.
void replies(std::string_view input) {
  const std::string_view cnt = between(input, "cnt=\"", "\"").value_or("");
  check_element_lists<ExtStatus, ExtContactDetail, ExtensionVersion, RouteSummary, PbxPresence,
                      PresenceOtherdata, Conference, QNVoiceMail, Recording>(cnt, input);
  check_list(read_compact_status(cnt, input));
  check_photo(input);
  if (const auto policy = read_privacy_policy(input)) FUZZ_CHECK(policy->size() < input.size());

  const std::string_view rspid = between(input, "rspid=\"", "\"").value_or("");
  if (rspid != "200") FUZZ_CHECK(read_refusal(rspid, input).result != 0);
  check_server_info(input);
  check_public_key(input);
  check_route(input);
}

}  // namespace quorin::fuzz
