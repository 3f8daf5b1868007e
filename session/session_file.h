// session.json, from which the library signs in again by itself, and user.session, its form in an
// older release. Both are encrypted under the device mark, so a copy is of no use elsewhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "session/session.h"

namespace quorin {

// The folder and the start-up for which a write of the live session began. A write is admitted only
// while both are still the same: a login asked for before a move of the storage or a start-up must
// not put its user into the next folder's file, nor into the record that the start-up loaded.
struct SessionWrite {
  uint64_t startup = 0;
  std::string path;
};
SessionWrite begin_session_write();

// The start-up's record becomes the live session(), and writes begun before it are refused.
void start_session(const AppSession& s);

// The login that the live session holds is that of the folder whose file it was read from, and only
// that file takes it. After a move by the path alone, this gives it up for what the current
// folder's file holds, or for none. Whatever starts from the live session's login calls this first;
// a reload does it too.
void take_current_folder();

// The next five return 0, or -1 with the file and the record as they were. They block for the
// disk and take turns under one lock, which comes before the session's. None writes a session
// without a password over a file that is there and can't be read, whatever the reason: that is
// someone's saved login, under another device mark or one that can't be read now.

// Between the file and the live session(). The last of two saves always holds the newer state.
// After a save that failed, a reload in the same folder gives what that could not write. A save is
// refused while the live session holds the login of another folder.
int save_session(const SessionWrite& began);
// Changes the live session and saves it, as one step; changes nothing when the write is refused.
int update_session(const SessionWrite& began, const std::function<void(AppSession&)>& change);
int reload_session();

// Between the file and a record of the caller's, whose `devicemark` is the key.
int session_save_json_file(const AppSession& s);
int session_read_json_file(AppSession& s);

// Takes the user, password, session id, sequence number and key of user.session. 0, or -1.
int session_read_file(AppSession& target);

// The content of either file, decrypted. Nothing when it is cut, or under another device mark.
std::optional<std::string> decrypt_session_file(std::string_view content, const AppSession& s);

// Sets the fields that the text has, and leaves the others.
void apply_session_json(std::string_view json, AppSession& s);

// The same for the older file. False, with nothing set, for what can't be such an image.
bool session_copy(AppSession& target, std::string_view image);

// Reads and decrypts either file, and logs why if it can't.
std::optional<std::string> load_session_file(const std::string& path, const AppSession& s);

}  // namespace quorin
