// The XML form of the records, for callers inside the library. Unlike the exported converters,
// these say when a text did not fit or a read failed. <quorin/converters.h> describes the form.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "schema/tables.h"

namespace quorin {

// The one writer and the one reader, for a record known only by its table.
bool write_record(const RecordType& type, const void* record, std::span<char> out);
std::optional<std::string> record_xml(const RecordType& type, const void* record, size_t capacity);
bool read_record(const RecordType& type, void* record, std::string_view xml);

// The name of the type, which is also that of its element: "ExtStatus".
template <class T>
std::string_view record_name() {
  return record_type<T>().name;
}

// Writes the element and a NUL. False when they did not fit: `out` then holds as much of the text
// as fits before a NUL.
template <class T>
bool write_record(const T& record, std::span<char> out) {
  return write_record(record_type<T>(), &record, out);
}

// The element, or nothing when it and a NUL would take more than `capacity` bytes.
template <class T>
std::optional<std::string> record_xml(const T& record, size_t capacity) {
  return record_xml(record_type<T>(), &record, capacity);
}

// Resets the record and fills it from the first element of `xml`, which needs no NUL. False for a
// failed read: the record then keeps what was filled, or is untouched if there was no element.
template <class T>
bool read_record(T& record, std::string_view xml) {
  return read_record(record_type<T>(), &record, xml);
}

}  // namespace quorin
