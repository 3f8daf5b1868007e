#include "pbxclient/control/elements.h"

#include <string>

namespace quorin {
namespace {

constexpr size_t kNone = std::string_view::npos;

// The position right behind the first closing tag.
size_t end_of_element(const RecordType& type, std::string_view text) {
  const std::string tag = std::string("</").append(type.name).append(">");
  const size_t position = text.find(tag);
  return position == kNone ? kNone : position + tag.size();
}

}  // namespace

bool read_element(const RecordType& type, void* record, std::string_view text) {
  const size_t begin = text.find(std::string("<").append(type.name).append(">"));
  const size_t end = end_of_element(type, text);
  if (begin == kNone || end == kNone) return false;
  read_record(type, record, text.substr(begin, begin < end ? end - begin : kNone));
  return true;
}

bool read_next_element(const RecordType& type, void* record, std::string_view& cursor) {
  const std::string_view piece = cursor.substr(0, end_of_element(type, cursor));
  cursor.remove_prefix(piece.size());
  return read_element(type, record, piece);
}

}  // namespace quorin
