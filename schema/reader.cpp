// Fills a record from its element in one pass. Nesting is counted, never recursed into, so no text
// can exhaust the stack.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>

#include "schema/characters.h"
#include "schema/markup.h"
#include "schema/xml.h"

namespace quorin {
namespace {

using Kind = Markup::Kind;

// Collects the characters of a text member aside, since a refused value must leave no trace.
class TextValue {
 public:
  void put(std::string_view characters) {
    if (length_ < kMaxTextWidth) characters.copy(buffer_ + length_, kMaxTextWidth - length_);
    length_ += characters.size();
  }

  // Markup inside a text is part of the text.
  void put_tag(std::string_view tag) {
    while (!tag.empty()) {
      const char character = take_character(tag);
      put({&character, 1});
    }
  }

  bool store(char* field, size_t width) const {
    if (length_ >= width) return false;
    std::memcpy(field, buffer_, length_);
    field[length_] = '\0';
    return true;
  }

 private:
  char buffer_[kMaxTextWidth];
  size_t length_ = 0;
};

// Follows the characters of an int member as they come: blanks and leading zeros have no limit.
class IntValue {
 public:
  void put(std::string_view characters) {
    if (closed_) return;
    for (const char character : characters) state_ = step(character);
  }

  // The number ends at the first tag.
  void put_tag(std::string_view /*tag*/) { closed_ = true; }

  // A refused number is stored too, as far as it went.
  bool store(char* field, size_t /*width*/) const {
    const uint32_t bits = negative_ ? 0 - magnitude_ : magnitude_;
    std::memcpy(field, &bits, sizeof bits);
    const uint32_t limit = negative_ ? 0x8000'0000 : 0x7FFF'FFFF;
    const bool whole = state_ == State::kDigits || state_ == State::kAfter;
    return whole && !wrapped_ && magnitude_ <= limit;
  }

 private:
  enum class State { kBefore, kSign, kDigits, kAfter, kRefused };

  State step(char c) {
    const bool blank = static_cast<unsigned char>(c) <= 0x20;
    if (blank && state_ == State::kBefore) return State::kBefore;
    if (blank && (state_ == State::kDigits || state_ == State::kAfter)) return State::kAfter;
    if ((c == '+' || c == '-') && state_ == State::kBefore) {
      negative_ = c == '-';
      return State::kSign;
    }
    if (c < '0' || c > '9' || state_ > State::kDigits) return State::kRefused;
    const uint64_t grown = uint64_t{magnitude_} * 10 + (c - '0');
    wrapped_ |= grown > UINT32_MAX;
    magnitude_ = static_cast<uint32_t>(grown);
    return State::kDigits;
  }

  State state_ = State::kBefore;
  uint32_t magnitude_ = 0;
  bool negative_ = false;
  bool wrapped_ = false;
  bool closed_ = false;
};

// The content of an element that is skipped.
struct NoValue {
  void put(std::string_view /*characters*/) {}
  void put_tag(std::string_view /*tag*/) {}
};

// Hands the characters up to the next markup to `value`.
template <class Value>
void read_characters(std::string_view& xml, Value& value) {
  while (!xml.empty() && xml.front() != '<') {
    if (is_plain(xml.front())) {
      const size_t run = std::find_if_not(xml.begin(), xml.end(), is_plain) - xml.begin();
      value.put(xml.substr(0, run));
      xml.remove_prefix(run);
    } else {
      const char character = take_character(xml);
      value.put({&character, 1});
    }
  }
}

// What is skipped is not decoded, so a stray '&' in it can't swallow a tag.
void read_characters(std::string_view& xml, NoValue& /*value*/) {
  xml.remove_prefix(std::min(xml.find('<'), xml.size()));
}

template <class Value>
void read_cdata(std::string_view content, Value& value) {
  while (!content.empty()) {
    const char character = take_utf8(content);
    value.put({&character, 1});
  }
}

// Hands the rest of the open element to `value` and takes its end tag. False if the text ends
// first.
template <class Value>
bool read_content(std::string_view& xml, Value& value) {
  for (size_t depth = 0;;) {
    read_characters(xml, value);
    if (xml.empty()) return false;
    const Markup markup = take_markup(xml);
    switch (markup.kind) {
      case Kind::kStartTag:
        ++depth;
        value.put_tag(markup.text);
        break;
      case Kind::kEmptyTag:
        value.put_tag(markup.text);
        break;
      case Kind::kEndTag:
        if (depth-- == 0) return true;
        value.put_tag(markup.text);
        break;
      case Kind::kCdata:
        read_cdata(markup.text, value);
        break;
      case Kind::kIgnored:
        break;
      case Kind::kUnclosed:
        return false;
    }
  }
}

bool skip_content(std::string_view& xml) {
  NoValue nothing;
  return read_content(xml, nothing);
}

template <class Value>
bool read_member(std::string_view& xml, const Markup& tag, char* field, size_t width) {
  Value value;
  if (tag.kind == Kind::kStartTag && !read_content(xml, value)) return false;
  return value.store(field, width);
}

class RecordReader {
 public:
  RecordReader(const RecordType& type, void* record, std::string_view xml)
      : members_(type.members), record_(static_cast<char*>(record)), xml_(xml) {}

  bool read() {
    const Kind root = take_root().kind;
    if (root != Kind::kStartTag && root != Kind::kEmptyTag) return false;
    reset();
    return root == Kind::kEmptyTag || read_children();
  }

 private:
  Markup take_root() {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    while (!xml_.empty()) {
      if (is_white_space(xml_.front())) {
        xml_.remove_prefix(1);
      } else if (xml_.starts_with(kByteOrderMark)) {
        xml_.remove_prefix(kByteOrderMark.size());
      } else if (xml_.front() != '<') {
        break;
      } else if (const Markup markup = take_markup(xml_); markup.kind != Kind::kIgnored) {
        return markup;
      }
    }
    return {Kind::kUnclosed};
  }

  void reset() {
    for (const Member& member : members_) {
      char* field = record_ + member.offset;
      if (member.kind == MemberKind::kText) {
        *field = '\0';
      } else {
        std::memset(field, 0, sizeof(int));
      }
    }
  }

  // Character data between the children ends the members, but not in failure.
  bool read_children() {
    while (!xml_.empty()) {
      if (xml_.front() != '<') {
        std::string_view rest = xml_;
        if (!is_white_space(take_character(rest))) return skip_content(xml_);
        xml_ = rest;
        continue;
      }
      const Markup markup = take_markup(xml_);
      if (markup.kind == Kind::kEndTag) return true;
      if (markup.kind == Kind::kUnclosed) return false;
      if (markup.kind == Kind::kCdata) {
        if (!std::all_of(markup.text.begin(), markup.text.end(), is_white_space)) {
          return skip_content(xml_);
        }
      } else if (markup.kind != Kind::kIgnored && !read_child(markup)) {
        return false;
      }
    }
    return false;
  }

  bool read_child(const Markup& tag) {
    const Member* member = claim(tag.local_name());
    if (!member) return tag.kind == Kind::kEmptyTag || skip_content(xml_);
    char* field = record_ + member->offset;
    return member->kind == MemberKind::kText
               ? read_member<TextValue>(xml_, tag, field, member->width)
               : read_member<IntValue>(xml_, tag, field, member->width);
  }

  // The member of that name, unless it has been claimed before. The search starts behind the last
  // one found, since members nearly always come in their order.
  const Member* claim(std::string_view name) {
    for (size_t tried = 0; tried < members_.size(); ++tried) {
      const size_t index = next_;
      next_ = index + 1 < members_.size() ? index + 1 : 0;
      if (filled_[index] || members_[index].name != name) continue;
      filled_[index] = true;
      return &members_[index];
    }
    return nullptr;
  }

  std::span<const Member> members_;
  char* record_;
  std::string_view xml_;  // what is still to be read
  std::bitset<kMaxMembers> filled_;
  size_t next_ = 0;
};

}  // namespace

bool read_record(const RecordType& type, void* record, std::string_view xml) {
  return RecordReader(type, record, xml).read();
}

}  // namespace quorin
