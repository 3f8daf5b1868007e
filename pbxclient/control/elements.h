// Cutting records out of the text of a reply, a notification or a downloaded file.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "runtime/memory.h"
#include "schema/xml.h"

namespace quorin {

// A list's count comes from the peer, so its array has a ceiling.
inline constexpr size_t kMaxListBytes = size_t{64} << 20;

// The templates below, for a record known only by its table.
bool read_element(const RecordType& type, void* record, std::string_view text);
bool read_next_element(const RecordType& type, void* record, std::string_view& cursor);

// Reads the first element of T's name, as far as it can be read. False, with the record untouched,
// when its opening or its closing tag is missing.
template <class T>
bool data2struct(std::string_view text, T& record) {
  return read_element(record_type<T>(), &record, text);
}

// Moves the cursor behind the next closing tag of T, or else to the end, and reads the element that
// it passed. False when it passed none.
template <class T>
bool read_next(std::string_view& cursor, T& record) {
  return read_next_element(record_type<T>(), &record, cursor);
}

// Returns how many elements were found. The records beyond them are untouched.
template <class T>
size_t read_list(std::string_view text, std::span<T> records) {
  size_t found = 0;
  while (found < records.size() && read_next(text, records[found])) ++found;
  return found;
}

template <class T>
bool is_list_count(int count) noexcept {
  return count >= 0 && static_cast<size_t>(count) <= kMaxListBytes / sizeof(T);
}

// Zero-filled records. Empty for a count below 1 or above the ceiling, or when memory is short.
template <class T>
HostPtr<T> allocate_list(int count) noexcept {
  if (count == 0 || !is_list_count<T>(count)) return nullptr;
  return allocate<T>(count);
}

}  // namespace quorin
