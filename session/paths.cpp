#include "session/paths.h"

#include <iterator>

#include <quorin/app.h>

#include "runtime/guarded.h"
#include "runtime/log.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr size_t kMaxPathLength = 255;

struct Place {
  StoredFile file;
  bool in_databases;
  std::string_view name;
};

// In the order of StoredFile.
constexpr Place kPlaces[] = {
    {StoredFile::kLog, false, "sdk.log"},
    {StoredFile::kLogLeftByHost, false, "sdk.log.bak"},
    {StoredFile::kLogPrevious, false, "sdk.log.1"},
    {StoredFile::kSipLog, false, "pjsip.log"},
    {StoredFile::kSipLogLeftByHost, false, "pjsip.log.bak"},
    {StoredFile::kSipLogPrevious, false, "pjsip.log.1"},
    {StoredFile::kPublicKey, false, "public.key"},
    {StoredFile::kPublicKeyTemporary, false, "public.key-bak"},
    {StoredFile::kOldSession, false, "user.session"},
    {StoredFile::kOldSessionMigrated, false, "user.session.bak"},
    {StoredFile::kPrivacyPolicy, false, "privacypolicy.html"},
    {StoredFile::kPrivacyPolicyTemporary, false, "privacypolicy.html.1"},
    {StoredFile::kCallRecords, false, "cdr.xml"},
    {StoredFile::kContacts, false, "extdetail.json"},
    {StoredFile::kDebugItem, false, "debug.cfg"},
    {StoredFile::kSession, true, "session.json"},
    {StoredFile::kSessionTemporary, true, "session.json-bak"},
    {StoredFile::kCallStore, true, "quorin_sdk.db"},
    {StoredFile::kLookup, true, "ipinfo.tmp"},
    {StoredFile::kLookupTemporary, true, "ipinfo.tmp-bak"},
    {StoredFile::kLookupResult, true, "ipinfo.json"},
    {StoredFile::kFolderLock, true, "quorin_sdk.lock"},
};

constexpr bool has_every_file_in_order() {
  for (size_t i = 0; i < std::size(kPlaces); ++i) {
    if (kPlaces[i].file != static_cast<StoredFile>(i)) return false;
  }
  return std::size(kPlaces) == static_cast<size_t>(StoredFile::kCount);
}
static_assert(has_every_file_in_order());

// The directory, and how many times the host has named another one: a write that began before a
// move compares the count, which tells a move away and back that the path alone would not.
struct Storage {
  std::string path;
  uint64_t moves = 0;
};

Guarded<Storage>& win32_storage() {
  static auto& storage = *new Guarded<Storage>;
  return storage;
}

std::string storage_path() {
  return win32_storage().with([](const Storage& storage) { return storage.path; });
}

std::string joined(std::string_view directory, std::string_view name) {
  return std::string(directory).append("/").append(name);
}

// On Apple's platforms the host names its Library/Logs, which is no place for lasting data.
std::string databases_of(std::string_view storage) {
  return joined(replace_all(storage, "Logs", "Application Support"), "databases");
}

std::string path_under(std::string_view storage, const Place& place) {
  return joined(place.in_databases ? databases_of(storage) : std::string(storage), place.name);
}

bool fits_whole(std::string_view storage) {
  for (const Place& place : kPlaces) {
    if (path_under(storage, place).size() > kMaxPathLength) return false;
  }
  return true;
}

}  // namespace

std::string_view name_of(StoredFile file) {
  return kPlaces[static_cast<size_t>(file)].name;
}

std::string path_of(StoredFile file) {
  return path_under(storage_path(), kPlaces[static_cast<size_t>(file)]);
}

std::string pbxapp_get_root_path() {
  std::string path = databases_of(storage_path());
  QLOG_DEBUG("rootpath:%s\n", path.c_str());
  return path;
}

std::string pbxapp_get_log_path() {
  return path_of(StoredFile::kLog);
}

std::string pbxapp_get_public_key_path() {
  return path_of(StoredFile::kPublicKey);
}

std::string pbxapp_get_user_session_path() {
  return path_of(StoredFile::kOldSession);
}

std::string pbxapp_get_privacypolicy_path() {
  return path_of(StoredFile::kPrivacyPolicy);
}

std::string pbxapp_get_user_session_json_path() {
  return path_of(StoredFile::kSession);
}

std::string pbxapp_get_sdkdb_path() {
  return path_of(StoredFile::kCallStore);
}

StoragePlace storage_place(StoredFile file) {
  return win32_storage().with([&](const Storage& storage) {
    return StoragePlace{path_under(storage.path, kPlaces[static_cast<size_t>(file)]),
                        storage.moves};
  });
}

}  // namespace quorin

using namespace quorin;

int pbxapp_set_storage_path(const char* path) try {
  const std::string_view storage = view(path);
  // Cut to the limit, two names could come out the same, and one file would overwrite the other.
  if (!fits_whole(storage)) {
    QLOG_ERROR("storage path refused, its files would be longer than %zu characters\n",
               kMaxPathLength);
    return -1;
  }
  // A host may name its path again whenever its own screen starts: that is no move, and must not
  // turn away what the store takes for the live connection.
  win32_storage().with([&](Storage& named) {
    if (named.path == storage) return;
    named.path = storage;
    ++named.moves;
  });
  set_log_path(storage.empty() ? "" : pbxapp_get_log_path());
  return 0;
} catch (...) {
  return -1;
}
