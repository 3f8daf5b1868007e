// Where the library keeps its files: the storage directory that the host names, and the databases
// directory derived from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorin {

// Every file that the library keeps there, with the names under which it is written first or put
// aside. pbxapp_set_storage_path() takes no path under which one of them would be longer than 255
// characters, so that no path is ever cut and no two files come to share one. Photos go where the
// host says.
enum class StoredFile {
  // In the storage directory.
  kLog,
  kLogLeftByHost,
  kLogPrevious,
  kSipLog,
  kSipLogLeftByHost,
  kSipLogPrevious,
  kPublicKey,
  kPublicKeyTemporary,
  kOldSession,
  kOldSessionMigrated,
  kPrivacyPolicy,
  kPrivacyPolicyTemporary,
  kCallRecords,
  kContacts,
  kDebugItem,
  // In the databases directory.
  kSession,
  kSessionTemporary,
  kCallStore,
  kLookup,
  kLookupTemporary,
  kLookupResult,
  kFolderLock,
  kCount  // not a file
};

std::string_view name_of(StoredFile file);
std::string path_of(StoredFile file);

// The databases directory.
std::string pbxapp_get_root_path();

std::string pbxapp_get_log_path();
std::string pbxapp_get_public_key_path();
std::string pbxapp_get_user_session_path();
std::string pbxapp_get_privacypolicy_path();
std::string pbxapp_get_user_session_json_path();
std::string pbxapp_get_sdkdb_path();

// Where a file is now, and the count of the host's moves of the storage that this path is of.
struct StoragePlace {
  std::string path;
  uint64_t moves;
};
StoragePlace storage_place(StoredFile file);

}  // namespace quorin
