// session.json, from which the library signs in again by itself, and user.session, its form in an
// older release. Both are encrypted under the device mark, so a copy is of no use elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session/session.h"

namespace quorin {

// The next four return 0, or -1 with the file and the record as they were. They block for the disk
// and take turns under one lock, which comes before the session's.

// Between the file and the live session(). The last of two saves always holds the newer state.
// After a save that failed, a reload gives what that could not write.
int save_session();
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
