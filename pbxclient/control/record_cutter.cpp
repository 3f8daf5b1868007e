#include "pbxclient/control/record_cutter.h"

#include <algorithm>

#include "runtime/cipher.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kWhiteSpace = " \t\r\n";

std::string decrypted(std::string_view blocks, std::string_view key) {
  return aes_ecb(Direction::kDecrypt, blocks, key).value_or("");
}

// Whether the first block decrypts to the start of an XML text. Other bytes do so about once in
// 200,000 times.
bool starts_xml(std::string_view bytes, std::string_view key) {
  const std::string start = decrypted(bytes.substr(0, kAesBlockSize), key).substr(0, 8);
  const auto is_text = [](char c) {
    return (c >= ' ' && c <= '~') || c == '\0' || kWhiteSpace.find(c) != kNone;
  };
  return start.starts_with('<') && std::all_of(start.begin(), start.end(), is_text);
}

// For a tag from its name on.
bool is_root_tag(std::string_view tag) {
  const std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/>"));
  return equals_ignore_case(name, "rsp") || equals_ignore_case(name, "notify");
}

// Stricter than starts_xml(), which also holds for a block from the middle of a text.
bool starts_message(std::string_view bytes, std::string_view key) {
  const std::string start = decrypted(bytes.substr(0, kAesBlockSize), key);
  return start.starts_with("<?xml ") || (start.starts_with('<') && is_root_tag(start.substr(1)));
}

// Whether the text ends with the closing tag of a message, or with a message that is one tag.
bool ends_message(std::string_view text) {
  text = trim_end(text, kWhiteSpace);
  const size_t opening = text.rfind('<');
  if (opening == kNone || !text.ends_with('>')) return false;

  const std::string_view tag = text.substr(opening + 1);
  return tag.starts_with('/') ? is_root_tag(tag.substr(1))
                              : tag.ends_with("/>") && is_root_tag(tag);
}

// Whether the ciphertext is all of a record: whole blocks that end in padding or end the message.
bool is_whole(std::string_view ciphertext, std::string_view key) {
  constexpr size_t kTail = 64 * kAesBlockSize;
  if (ciphertext.empty() || ciphertext.size() % kAesBlockSize != 0) return false;
  const size_t skipped = ciphertext.size() - std::min(ciphertext.size(), kTail);
  const std::string tail = decrypted(ciphertext.substr(skipped), key);
  return tail.find('\0') != kNone || ends_message(tail);
}

// The last bytes may be the start of a separator whose rest is still on its way.
size_t searched_length(std::string_view bytes) {
  return bytes.size() - std::min(bytes.size(), kSeparator.size() - 1);
}

}  // namespace

void RecordCutter::append(std::string_view bytes) {
  buffer_.erase(0, begin_);
  begin_ = 0;
  buffer_.append(bytes);
}

std::optional<std::string> RecordCutter::next(std::string_view aeskey) {
  const bool encrypted = !aeskey.empty();
  bool ciphertext = false;
  for (;;) {
    if (encrypted && held() < kAesBlockSize) return std::nullopt;
    ciphertext = encrypted && starts_xml(window(), aeskey);
    // Half of an empty record, or what is left over when a stray record ends in a line end.
    if (ciphertext || !window().starts_with(kLineEnd)) break;
    consume(kLineEnd.size());
  }

  const std::optional<size_t> length = ciphertext ? end_of_ciphertext(aeskey) : first_separator();
  if (!length) return std::nullopt;
  std::string record(window().substr(0, *length));
  consume(*length + kSeparator.size());
  return record;
}

std::string_view RecordCutter::window() const {
  return std::string_view(buffer_).substr(begin_, kMaxRecordBytes);
}

std::optional<size_t> RecordCutter::first_separator() {
  const size_t position = window().find(kSeparator, scanned_);
  if (position != kNone) return position;
  scanned_ = searched_length(window());
  return std::nullopt;
}

// A separator may be part of the ciphertext. It ends the record when the record is whole there, or,
// so that a damaged record costs no other, when the next record starts behind it.
std::optional<size_t> RecordCutter::end_of_ciphertext(std::string_view aeskey) {
  const std::string_view bytes = window();
  size_t undecided = searched_length(bytes);
  for (size_t at = bytes.find(kSeparator, scanned_); at != kNone;
       at = bytes.find(kSeparator, at + 1)) {
    if (is_whole(bytes.substr(0, at), aeskey)) return at;
    const std::string_view behind = bytes.substr(at + kSeparator.size());
    if (behind.size() < kAesBlockSize) {
      undecided = std::min(undecided, at);
    } else if (starts_message(behind, aeskey)) {
      return at;
    }
  }
  scanned_ = undecided;
  return std::nullopt;
}

void RecordCutter::consume(size_t count) {
  begin_ += count;
  scanned_ = 0;
  if (held() > 0) return;
  // An idle connection keeps none of the memory that its largest record took.
  std::string().swap(buffer_);
  begin_ = 0;
}

}  // namespace quorin
