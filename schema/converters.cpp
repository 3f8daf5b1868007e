// The exported pair of converters of each record. Hosts expect 0 for a cut text and for a failed
// read, and look at what they were given instead.
#include <quorin/converters.h>

#include "schema/xml.h"

namespace quorin {
namespace {

int struct2xml(const RecordType& type, const void* record, char* xml, const int* size) noexcept {
  if (!record || !xml || !size) return -1;
  if (*size > 0) write_record(type, record, {xml, static_cast<size_t>(*size)});
  return 0;
}

int xml2struct(const RecordType& type, void* record, const char* xml) noexcept {
  if (!record || !xml) return -1;
  read_record(type, record, xml);
  return 0;
}

}  // namespace
}  // namespace quorin

// NOLINTBEGIN(bugprone-macro-parentheses): T is a type
#define DEFINE_CONVERTERS(T)                                                \
  int struct2xml_##T(const T* record, char* xml, const int* size) {         \
    return quorin::struct2xml(quorin::record_type<T>(), record, xml, size); \
  }                                                                         \
  int xml2struct_##T(T* record, const char* xml) {                          \
    return quorin::xml2struct(quorin::record_type<T>(), record, xml);       \
  }
// NOLINTEND(bugprone-macro-parentheses)

QUORIN_FOR_EACH_RECORD(DEFINE_CONVERTERS)
