// Reading the replies to feature calls. All of it is pure: text in, values out.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <quorin/records.h>

#include "pbxclient/control/elements.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace quorin {

// An array of as many records as the PBX announced. Those that it then did not send are zero.
template <class T>
struct List {
  HostPtr<T> records;  // empty when the announced number is below 1, or too large to believe
  size_t announced = 0;
  size_t found = 0;

  static List with_room_for(std::string_view cnt) noexcept {
    const int count = to_int(cnt);
    List list;
    list.records = allocate_list<T>(count);
    if (list.records) list.announced = count;
    return list;
  }

  std::span<T> room() const noexcept { return {records.get(), announced}; }
  bool whole() const noexcept { return records && found == announced; }

  // Hosts tell a partly filled array by the count that it leaves as it was.
  T* release(int& count) noexcept {
    if (whole()) count = static_cast<int>(found);
    return records.release();
  }
};

// The elements named after T. `cnt` is the reply's attribute of that name.
template <class T>
List<T> read_element_list(std::string_view cnt, std::string_view reply) {
  auto list = List<T>::with_room_for(cnt);
  list.found = read_list(reply, list.room());
  return list;
}

// The compact form "ExtensionStatus=1001:0:1;1002:4:2;". No array without that marker.
List<ExtStatus> read_compact_status(std::string_view cnt, std::string_view reply);

struct PhotoReply {
  enum Verdict { kNoPhoto, kChecksumUnclosed, kChecksumDiffers, kSound };

  Verdict verdict = kNoPhoto;
  std::string bytes;
  std::string md5sum;          // of the bytes; only worked out when the reply states one
  std::string claimed_md5sum;  // as the reply states it
};

// A photo that comes without a checksum counts as sound.
PhotoReply read_photo(std::string_view reply);

// The policy's HTML. Nothing when the reply does not hold one.
std::optional<std::string> read_privacy_policy(std::string_view reply);

}  // namespace quorin
