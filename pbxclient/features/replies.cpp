#include "pbxclient/features/replies.h"

#include <algorithm>

#include "runtime/codecs.h"
#include "runtime/md5.h"

namespace quorin {
namespace {

// Takes the next field off the front of `item`, or gives an empty one when none is left. An empty
// field is no field, so those behind it move up.
std::string_view take_field(std::string_view& item) noexcept {
  item.remove_prefix(std::min(item.find_first_not_of(':'), item.size()));
  const std::string_view field = item.substr(0, item.find(':'));
  item.remove_prefix(field.size());
  return field;
}

ExtStatus read_status_item(std::string_view item) {
  ExtStatus status{};
  set_text(status.extension, take_field(item));
  status.status = to_int(take_field(item));
  status.presenceid = to_int(take_field(item));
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
