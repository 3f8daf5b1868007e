// The patterns of outbound routes, such as "9." or "0[1-3]XX".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

// For each position of the pattern, the characters allowed there: at most 32 sets of at most 10.
std::vector<std::string> get_match_numbers(std::string_view pattern);

// Compares only as far as both go, so a number may be longer or shorter than the pattern.
bool is_dialpattern_match(std::string_view pattern, std::string_view number);

// The first allowed character of each of the first `max` positions, up to one that allows none.
std::string generate_match_number(std::string_view pattern, size_t max);

// The number, behind a prefix made from the pattern unless it matches as it is.
std::string number_to_dial(std::string_view pattern, std::string_view number, int serverversion);

}  // namespace quorin
