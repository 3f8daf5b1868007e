#include "session/paths.h"

#include <quorin/app.h>

#include "runtime/guarded.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr size_t kMaxPathLength = 255;

Guarded<std::string>& win32_storage_path() {
  static auto& path = *new Guarded<std::string>;
  return path;
}

std::string joined(std::string_view directory, std::string_view name) {
  return std::string(directory).append("/").append(name).substr(0, kMaxPathLength);
}

// On Apple's platforms the host names its Library/Logs, which is no place for lasting data.
std::string root_path() {
  return joined(replace_all(win32_storage_path().copy(), "Logs", "Application Support"),
                "databases");
}

}  // namespace

std::string storage_file(std::string_view name) {
  return joined(win32_storage_path().copy(), name);
}

std::string pbxapp_get_root_path() {
  std::string path = root_path();
  QLOG_DEBUG("rootpath:%s\n", path.c_str());
  return path;
}

std::string root_file(std::string_view name) {
  return joined(root_path(), name);
}

std::string pbxapp_get_log_path() {
  return storage_file("sdk.log");
}

std::string pbxapp_get_public_key_path() {
  return storage_file("public.key");
}

std::string pbxapp_get_user_session_path() {
  return storage_file("user.session");
}

std::string pbxapp_get_privacypolicy_path() {
  return storage_file("privacypolicy.html");
}

std::string pbxapp_get_user_session_json_path() {
  return root_file("session.json");
}

std::string pbxapp_get_sdkdb_path() {
  return root_file("quorin_sdk.db");
}

}  // namespace quorin

using namespace quorin;

int pbxapp_set_storage_path(const char* path) try {
  win32_storage_path().set(std::string(view(path).substr(0, kMaxPathLength)));
  set_log_path(view(path).empty() ? "" : pbxapp_get_log_path());
  return 0;
} catch (...) {
  return -1;
}
