/*
 * Gives tests a directory of their own and moves text and bytes in and out of files.
 */
#include "tests/support/scratch.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quorin::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : path_(fs::temp_directory_path() / "quorin-XXXXXX") {
  // Replaces the X's in path_ in place, so path_ then names the new directory.
  if (mkdtemp(path_.data()) == nullptr) throw std::system_error(errno, std::generic_category());
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string file_text(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

void put_file(const std::string& path, std::string_view content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary);
  // Set after the opening, this throws at once if the file could not be opened.
  file.exceptions(std::ios::failbit | std::ios::badbit);
  file << content;
}

std::string from_hex(std::string_view digits) {
  std::string bytes;
  for (size_t at = 0; at < digits.size(); ++at) {
    if (std::isspace(static_cast<unsigned char>(digits[at]))) continue;
    // The at++ here and the loop's ++at together step over two digits: "0a ff" reads at 0, skips 2
    // and reads at 3.
    bytes += static_cast<char>(std::stoi(std::string(digits.substr(at++, 2)), nullptr, 16));
  }
  return bytes;
}

}  // namespace quorin::test
