#pragma once

#include <string_view>

#include "runtime/log.h"

namespace quorin {

// The relay's settings are empty until a deployment gives them. Logs the name of one that is.
inline bool has_setting(std::string_view value, const char* name) {
  if (value.empty()) QLOG_ERROR("the library was built without the setting %s\n", name);
  return !value.empty();
}

}  // namespace quorin
