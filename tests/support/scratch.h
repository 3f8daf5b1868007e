// Files and bytes for tests.
#pragma once

#include <string>
#include <string_view>

namespace quorin::test {

// A new empty directory that goes away, with all that it holds, at the end of the scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// The whole file; empty when it can't be read.
std::string file_text(const std::string& path);

// Makes or replaces the file, and the directories above it.
void put_file(const std::string& path, std::string_view content);

// The bytes that pairs of hexadecimal digits stand for. White space between pairs is skipped.
std::string from_hex(std::string_view digits);

}  // namespace quorin::test
