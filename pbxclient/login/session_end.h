// The two ways in which a session ends short of a logout. Either way, what the session had begun in
// the background (its re-login, its tunnel and the local SIP port) ends with it.
#pragma once

namespace quorin {

class LoginTicket;

enum class SessionEnd {
  // A login of the host's failed once it had ended the connection, or the re-login gave up. From
  // here on pbxapp_is_login() gives 0, and nothing signs the user in again by itself.
  kNobodySignedIn,
  // The app is suspended: its connection closes and no re-login may start. The user still counts as
  // signed in, and the foreground signs in again.
  kSuspended,
};

// False, and nothing done, when a logout has cancelled the ticket: the logout ends it all. The
// stored login stays as it is. A login calls it while it has the turn, so that no other login can
// be halfway through.
bool end_session(const LoginTicket& ticket, SessionEnd how);

}  // namespace quorin
