#include "pbxclient/features/replies.h"

#include <vector>

#include "runtime/codecs.h"
#include "runtime/md5.h"

namespace quorin {
namespace {

// An empty field is no field, so those behind it move up.
ExtStatus read_status_item(std::string_view item) {
  const std::vector<std::string_view> fields = split(item, ':');
  const auto field = [&](size_t at) { return at < fields.size() ? fields[at] : ""; };
  ExtStatus status{};
  set_text(status.extension, field(0));
  status.status = to_int(field(1));
  status.presenceid = to_int(field(2));
  return status;
}

}  // namespace

List<ExtStatus> read_compact_status(std::string_view cnt, std::string_view reply) {
  std::optional<std::string_view> items = after(reply, "ExtensionStatus=");
  if (!items) return {};

  auto list = List<ExtStatus>::with_room_for(cnt);
  for (ExtStatus& status : list.room()) {
    const size_t end = items->find(';');
    if (end == std::string_view::npos) break;
    status = read_status_item(items->substr(0, end));
    items->remove_prefix(end + 1);
    ++list.found;
  }
  return list;
}

PhotoReply read_photo(std::string_view reply) {
  const auto encoded = between(reply, "<photodata>", "</photodata>");
  if (!encoded) return {.verdict = PhotoReply::kNoPhoto};

  PhotoReply photo{.verdict = PhotoReply::kSound, .bytes = from_base64(*encoded)};
  const auto rest = after(reply, "<md5sum>");
  if (!rest) return photo;
  const size_t end = rest->find("</md5sum>");
  if (end == std::string_view::npos) return {.verdict = PhotoReply::kChecksumUnclosed};

  photo.claimed_md5sum = rest->substr(0, end);
  photo.md5sum = md5_hex(photo.bytes);
  if (photo.md5sum != photo.claimed_md5sum) photo.verdict = PhotoReply::kChecksumDiffers;
  return photo;
}

std::optional<std::string> read_privacy_policy(std::string_view reply) {
  const auto encoded = between(reply, "<privacypolicy>", "</privacypolicy>");
  if (!encoded) return std::nullopt;
  return url_decode(*encoded);
}

}  // namespace quorin
