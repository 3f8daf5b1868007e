// Where the library keeps its files. Every path is cut to 255 characters.
#pragma once

#include <string>
#include <string_view>

namespace quorin {

// A file in the directory that the host named.
std::string storage_file(std::string_view name);

// The databases directory, and a file in it.
std::string pbxapp_get_root_path();
std::string root_file(std::string_view name);

std::string pbxapp_get_log_path();
std::string pbxapp_get_public_key_path();
std::string pbxapp_get_user_session_path();
std::string pbxapp_get_privacypolicy_path();
std::string pbxapp_get_user_session_json_path();
std::string pbxapp_get_sdkdb_path();

}  // namespace quorin
