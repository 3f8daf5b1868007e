#pragma once

#include <cJSON.h>

#include <optional>
#include <string>
#include <string_view>

#include "runtime/memory.h"

namespace quorin {

using Json = Owned<cJSON, cJSON_Delete>;

// Empty when the text does not begin with a JSON value.
Json parse_json(std::string_view text);

// Whether the whole text is one JSON value, with nothing after it but white space.
bool is_whole_json(std::string_view text);

// Without white space. Nothing for NULL, or when memory is short.
std::optional<std::string> print_json(const cJSON* value);

}  // namespace quorin
