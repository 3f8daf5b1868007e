// The exported text helpers.
#include <algorithm>
#include <array>
#include <climits>

#include <quorin/utils.h>

#include "runtime/platform.h"
#include "runtime/text.h"

using namespace quorin;

int utils_strlen_zero(const char* text) {
  return text == nullptr || *text == '\0' ? 1 : 0;
}

char* utils_string_replace(char* text, const char* pattern, const char* replacement) try {
  if (text == nullptr || pattern == nullptr || replacement == nullptr) return nullptr;
  copy_text(text, INT_MAX, replace_all(text, pattern, replacement));
  return text;
} catch (...) {
  return nullptr;
}

int trim_string(char* text, const char* part) {
  constexpr int kMaxRemovals = 4096;
  if (text == nullptr || part == nullptr) return -1;
  for (int removals = 0; removals < kMaxRemovals && *part != '\0'; ++removals) {
    char* found = std::strstr(text, part);
    if (found == nullptr) break;
    copy_text(found, INT_MAX, found + std::strlen(part));
  }
  return 0;
}

int utils_string_get_section_info(const char* text, const char* key, char* out, int size) {
  if (utils_strlen_zero(key) || out == nullptr || size <= 0) return -1;
  const auto value = query_value(view(text), key);
  if (!value) return -1;
  copy_text(out, size, *value);
  return 0;
}

int utils_minimum_version(const char* version, const char* minimum) try {
  constexpr size_t kMaxLength = 63;
  const auto have = split(view(version).substr(0, kMaxLength), '.');
  const auto want = split(view(minimum).substr(0, kMaxLength), '.');
  if (have.empty() || want.empty()) return 0;
  const auto older = [](std::string_view a, std::string_view b) { return to_int(a) < to_int(b); };
  return !std::lexicographical_compare(have.begin(), have.end(), want.begin(), want.end(), older);
} catch (...) {
  return 0;
}

char* utils_generate_random_string(char* out, int size) try {
  std::array<unsigned char, 16> bytes{};
  if (!secure_random(bytes)) return nullptr;
  // The text is four numbers of 31 bits.
  for (size_t at = 0; at < bytes.size(); at += 4) bytes[at] &= 0x7f;
  copy_text(out, size, to_hex(view(bytes.data(), bytes.size())));
  return out;
} catch (...) {
  return nullptr;
}
