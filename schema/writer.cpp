#include <algorithm>
#include <charconv>
#include <cstring>

#include "schema/xml.h"

namespace quorin {
namespace {

// Keeps what fits and counts everything, so that the caller learns what the whole text needs.
class Output {
 public:
  explicit Output(std::span<char> room) : room_(room) {}

  void put(std::string_view text) {
    if (length_ < room_.size()) text.copy(&room_[length_], room_.size() - length_);
    length_ += text.size();
  }

  void put(char c) {
    if (length_ < room_.size()) room_[length_] = c;
    ++length_;
  }

  size_t length() const { return length_; }

 private:
  std::span<char> room_;
  size_t length_ = 0;
};

void write_reference(Output& out, unsigned char byte) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  out.put("&#x");
  if (byte >= 0x10) out.put(kDigits[byte >> 4]);
  out.put(kDigits[byte & 0xF]);
  out.put(';');
}

// Each byte is the Latin-1 character of its value, whatever encoding the host meant by it.
void write_character(Output& out, unsigned char byte) {
  if (byte == '&') {
    out.put("&amp;");
  } else if (byte == '<') {
    out.put("&lt;");
  } else if (byte == '>') {
    out.put("&gt;");
  } else if (byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
    out.put(static_cast<char>(byte));
  } else if (byte < 0xA0) {
    write_reference(out, byte);
  } else {
    out.put(static_cast<char>(0xC0 | byte >> 6));
    out.put(static_cast<char>(0x80 | (byte & 0x3F)));
  }
}

// The last byte is left out even where a host has put no NUL in it: the peer's member is as wide as
// ours, and would refuse one character more.
void write_text(Output& out, const char* field, size_t width) {
  for (size_t i = 0; i + 1 < width && field[i] != '\0'; ++i) write_character(out, field[i]);
}

void write_int(Output& out, const char* field) {
  int value = 0;
  std::memcpy(&value, field, sizeof value);
  char digits[sizeof "-2147483648"];
  const char* end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.put(std::string_view(digits, end - digits));
}

void write_tag(Output& out, std::string_view opening, std::string_view name) {
  out.put(opening);
  out.put(name);
  out.put('>');
}

// Writes as much as `room` takes, without a NUL, and returns the length of the whole element.
size_t write_element(const RecordType& type, const void* record, std::span<char> room) {
  Output out(room);
  write_tag(out, "<", type.name);
  for (const Member& member : type.members) {
    const char* field = static_cast<const char*>(record) + member.offset;
    write_tag(out, "<", member.name);
    if (member.kind == MemberKind::kText) {
      write_text(out, field, member.width);
    } else {
      write_int(out, field);
    }
    write_tag(out, "</", member.name);
  }
  write_tag(out, "</", type.name);
  return out.length();
}

}  // namespace

bool write_record(const RecordType& type, const void* record, std::span<char> out) {
  if (out.empty()) return false;
  const size_t room = out.size() - 1;
  const size_t length = write_element(type, record, out.first(room));
  out[std::min(length, room)] = '\0';
  return length <= room;
}

std::optional<std::string> record_xml(const RecordType& type, const void* record, size_t capacity) {
  const size_t length = write_element(type, record, {});
  if (length >= capacity) return std::nullopt;
  std::string xml(length, '\0');
  write_element(type, record, xml);
  return xml;
}

}  // namespace quorin
