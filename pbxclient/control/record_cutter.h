// Cutting the byte stream of the control connection into records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorin {

// Ends every record. There is no length field, and nothing keeps these bytes out of a ciphertext.
inline constexpr std::string_view kSeparator = "\r\n\r\n";

// The most that one record may take, with its separator.
inline constexpr size_t kMaxRecordBytes = 4'096'000;

class RecordCutter {
 public:
  void append(std::string_view bytes);

  // The next record without its separator, or nothing until more has arrived. `aeskey` is the key
  // that holds at this place in the stream, and empty while records are plain. Empty records are
  // skipped.
  std::optional<std::string> next(std::string_view aeskey);

  size_t held() const { return buffer_.size() - begin_; }

  // After next() gave nothing: whether the record has outgrown the limit, and so can never end.
  bool is_full() const { return held() >= kMaxRecordBytes; }

 private:
  std::string_view window() const;
  std::optional<size_t> first_separator();
  std::optional<size_t> end_of_ciphertext(std::string_view aeskey);
  void consume(size_t count);

  std::string buffer_;
  size_t begin_ = 0;    // of the next record, in `buffer_`
  size_t scanned_ = 0;  // from `begin_`: the record ends at no separator that starts before this
};

}  // namespace quorin
