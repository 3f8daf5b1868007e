#include "pbxclient/features/dial_pattern.h"

#include <algorithm>

namespace quorin {
namespace {

constexpr size_t kMaxPositions = 32;
constexpr size_t kMaxSetSize = 10;
constexpr size_t kMaxPrefixLength = 15;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A '-' is never a member of the set. Anything else that is no digit stands for itself.
std::string bracket_set(std::string_view inside) {
  std::string set;
  for (size_t at = 0; at < inside.size() && set.size() < kMaxSetSize; ++at) {
    if (inside[at] != '-') {
      set += inside[at];
    } else if (at > 0 && at + 1 < inside.size() && is_digit(inside[at - 1]) &&
               is_digit(inside[at + 1])) {
      // Both ends of the range are added in their own turn.
      for (char digit = inside[at - 1] + 1; digit < inside[at + 1]; ++digit) set += digit;
    }
  }
  return set.substr(0, kMaxSetSize);
}

std::string symbol_set(char symbol) {
  if (symbol == 'X' || symbol == 'x') return "0123456789";
  if (symbol == 'Z' || symbol == 'z') return "123456789";
  if (symbol == 'N' || symbol == 'n') return "23456789";
  return {symbol};
}

}  // namespace

std::vector<std::string> get_match_numbers(std::string_view pattern) {
  std::vector<std::string> sets;
  for (size_t at = 0; at < pattern.size() && sets.size() < kMaxPositions; ++at) {
    if (pattern[at] == '[') {
      const size_t end = std::min(pattern.find(']', at), pattern.size());
      sets.push_back(bracket_set(pattern.substr(at + 1, end - at - 1)));
      at = end;
    } else if (pattern[at] != '.') {
      sets.push_back(symbol_set(pattern[at]));
    }
  }
  return sets;
}

bool is_dialpattern_match(std::string_view pattern, std::string_view number) {
  const std::vector<std::string> sets = get_match_numbers(pattern);
  for (size_t at = 0; at < std::min(sets.size(), number.size()); ++at) {
    if (sets[at].find(number[at]) == std::string::npos) return false;
  }
  return true;
}

std::string generate_match_number(std::string_view pattern, size_t max) {
  std::string prefix;
  for (const std::string& set : get_match_numbers(pattern)) {
    if (set.empty() || prefix.size() == max) break;
    prefix += set.front();
  }
  return prefix;
}

std::string number_to_dial(std::string_view pattern, std::string_view number, int serverversion) {
  std::string dialled;
  if (!is_dialpattern_match(pattern, number)) {
    dialled = generate_match_number(pattern, kMaxPrefixLength);
  }
  if (!dialled.empty() && serverversion >= 1) dialled += '.';
  return dialled.append(number);
}

}  // namespace quorin
