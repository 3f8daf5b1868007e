#include "session/session_file.h"

#include <atomic>
#include <mutex>
#include <type_traits>

#include "runtime/cipher.h"
#include "runtime/files.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/folder_lock.h"
#include "session/paths.h"

namespace quorin {
namespace {

constexpr size_t kMaxFileSize = 1 << 20;
constexpr size_t kKeyLength = 23;

// The saved fields, in the order of the file.
template <class Session, class Visit>
void for_each_saved_field(Session& s, Visit visit) {
  visit("username", s.username);
  visit("password", s.password);
  visit("loginflag", s.loginflag);
  visit("aeskey", s.aeskey);
  visit("localip", s.ipaddrinfo.localip);
  visit("localport", s.ipaddrinfo.localport);
  visit("publicip", s.ipaddrinfo.publicip);
  visit("publicport", s.ipaddrinfo.publicport);
  visit("qcsip", s.relay.qcsip);
  visit("pbxidentify", s.relay.pbxidentify);
  visit("sipport", s.relay.sipport);
  visit("ctlport", s.relay.ctlport);
  visit("udtport", s.relay.udtport);
  visit("qcslocalip", s.relay.qcslocalip);
  visit("qcslocalport", s.relay.qcslocalport);
  visit("qcsbeta", s.qcsbeta);
  visit("loginmode", s.loginmode);
  visit("servertimezone", s.servertimezone);
  visit("extension", s.extension);
}

std::mutex& file_mutex() {
  static auto& mutex = *new std::mutex;
  return mutex;
}

// The number of start-ups so far. Changed under file_mutex(), read anywhere.
std::atomic<uint64_t> startups = 0;

// The session file whose login the live session holds: the one that the start-up read, or that of
// the folder that it was last taken from. Guarded by file_mutex().
std::string& live_folder() {
  static auto& path = *new std::string;
  return path;
}

// What the latest save of the live session could not write, and the file it was meant for. A
// reload of that file takes it in place of the file's older login, which would be refused. Guarded
// by file_mutex().
struct Unsaved {
  std::string path;
  std::string json;
};
std::optional<Unsaved>& unsaved() {
  static auto& copy = *new std::optional<Unsaved>;
  return copy;
}

std::string_view key_text(const AppSession& s) {
  return text_of(s.devicemark).substr(0, kKeyLength);
}

std::optional<std::string> to_json(const AppSession& s) {
  const Json object(cJSON_CreateObject());
  bool whole = true;
  for_each_saved_field(s, [&]<class Field>(const char* key, const Field& field) {
    if constexpr (std::is_array_v<Field>) {
      whole &= !!cJSON_AddStringToObject(object.get(), key, std::string(text_of(field)).c_str());
    } else {
      whole &= !!cJSON_AddNumberToObject(object.get(), key, static_cast<int>(field));
    }
  });
  return whole ? print_json(object.get()) : std::nullopt;
}

// A string exactly as it was saved; any other value as JSON.
std::optional<std::string> member_text(const cJSON* object, const char* key) {
  const cJSON* member = cJSON_GetObjectItem(object, key);
  if (const char* text = cJSON_GetStringValue(member)) return text;
  return print_json(member);
}

void apply(const cJSON* object, AppSession& s) {
  for_each_saved_field(s, [&]<class Field>(const char* key, Field& field) {
    const std::optional<std::string> text = member_text(object, key);
    if (!text) return;
    if constexpr (std::is_array_v<Field>) {
      set_text(field, *text);
    } else {
      field = static_cast<Field>(to_int(*text));
    }
  });
}

// A session with no password would only take the place of a login that someone may still need:
// one under another device mark, or one that can't be read now, whatever the reason.
bool would_overwrite_unreadable(const std::string& path, const AppSession& s) {
  if (!text_of(s.password).empty()) return false;
  ReadFault fault = ReadFault::kNoFile;
  const auto content = read_file(path, kMaxFileSize, &fault);
  if (!content) return fault != ReadFault::kNoFile;
  return !content->empty() && !decrypt_session_file(*content, s);
}

// The one way into the file: every writer passes here, under file_mutex().
int write_locked(const std::string& path, const AppSession& s) {
  // Another process's saved login is not ours to replace, nor its save ours to race.
  if (!holds_folder_of(path)) {
    QLOG_WARNING("%s not saved: this process does not hold its folder\n", path.c_str());
    return -1;
  }
  if (would_overwrite_unreadable(path, s)) {
    QLOG_ERROR("%s can not be read, and is kept\n", path.c_str());
    return -1;
  }
  const auto json = to_json(s);
  const auto content =
      json ? des3_ecb(Direction::kEncrypt, add_pad(*json, kDesBlockSize), key_text(s))
           : std::nullopt;
  // Beside the file itself, wherever the storage has moved since.
  const std::string temporary =
      path.substr(0, path.rfind('/') + 1).append(name_of(StoredFile::kSessionTemporary));
  if (content && replace_file(path, temporary, *content, kOwnerOnly)) return 0;
  QLOG_ERROR("can not write file: %s\n", path.c_str());
  return -1;
}

bool admitted_locked(const SessionWrite& began) {
  if (began.startup == startups && began.path == pbxapp_get_user_session_json_path() &&
      began.path == live_folder()) {
    return true;
  }
  QLOG_WARNING("session not saved: it was begun for another start-up or storage\n");
  return false;
}

// After a move by the path alone, the live session still holds the login of the folder before. It
// lets go of all that the file keeps, so that none of it reaches the new folder. True when it did.
bool leave_folder_before_locked() {
  std::string path = pbxapp_get_user_session_json_path();
  if (path == live_folder()) return false;
  session().with([](AppSession& s) {
    for_each_saved_field(s, []<class Field>(const char*, Field& field) {
      if constexpr (std::is_array_v<Field>) {
        set_text(field, "");
      } else {
        field = Field{};
      }
    });
  });
  live_folder() = std::move(path);
  return true;
}

int reload_locked() {
  const std::string path = pbxapp_get_user_session_json_path();
  std::optional<std::string> json;
  if (unsaved() && unsaved()->path == path) json = unsaved()->json;
  if (!json) json = load_session_file(path, session().copy());
  if (!json) return -1;
  const Json object = parse_json(*json);
  session().with([&](AppSession& s) { apply(object.get(), s); });
  return 0;
}

// Saves the live session, once the write is admitted.
int save_live_locked(const SessionWrite& began) {
  const AppSession s = session().copy();
  const int result = write_locked(began.path, s);
  const std::optional<std::string> json = result != 0 ? to_json(s) : std::nullopt;
  if (json) {
    unsaved() = Unsaved{began.path, *json};
  } else {
    unsaved().reset();
  }
  return result;
}

}  // namespace

std::optional<std::string> decrypt_session_file(std::string_view content, const AppSession& s) {
  if (content.size() % kDesBlockSize != 0) return std::nullopt;
  const auto padded = des3_ecb(Direction::kDecrypt, content, key_text(s));
  const auto plain = padded ? strip_pad(*padded, kDesBlockSize) : std::nullopt;
  if (!plain) return std::nullopt;
  return std::string(*plain);
}

std::optional<std::string> load_session_file(const std::string& path, const AppSession& s) {
  const auto content = read_file(path, kMaxFileSize);
  if (!content) {
    QLOG_ERROR("can not open file: %s\n", path.c_str());
    return std::nullopt;
  }
  if (content->empty()) {
    QLOG_ERROR("the size of %s is %d\n", path.c_str(), 0);
    return std::nullopt;
  }
  auto plain = decrypt_session_file(*content, s);
  if (!plain) QLOG_ERROR("dst is null\n");
  return plain;
}

void apply_session_json(std::string_view json, AppSession& s) {
  apply(parse_json(json).get(), s);
}

int session_save_json_file(const AppSession& s) {
  const std::lock_guard lock(file_mutex());
  return write_locked(pbxapp_get_user_session_json_path(), s);
}

SessionWrite begin_session_write() {
  return {startups, pbxapp_get_user_session_json_path()};
}

void start_session(const AppSession& s) {
  const std::lock_guard lock(file_mutex());
  ++startups;
  unsaved().reset();
  live_folder() = pbxapp_get_user_session_json_path();
  session().set(s);
}

int save_session(const SessionWrite& began) {
  const std::lock_guard lock(file_mutex());
  return admitted_locked(began) ? save_live_locked(began) : -1;
}

int update_session(const SessionWrite& began, const std::function<void(AppSession&)>& change) {
  const std::lock_guard lock(file_mutex());
  if (!admitted_locked(began)) return -1;
  session().with(change);
  return save_live_locked(began);
}

int session_read_json_file(AppSession& s) {
  const std::lock_guard lock(file_mutex());
  const auto json = load_session_file(pbxapp_get_user_session_json_path(), s);
  if (json) apply_session_json(*json, s);
  return json ? 0 : -1;
}

int reload_session() {
  const std::lock_guard lock(file_mutex());
  leave_folder_before_locked();
  return reload_locked();
}

void take_current_folder() {
  const std::lock_guard lock(file_mutex());
  if (leave_folder_before_locked()) reload_locked();
}

}  // namespace quorin
