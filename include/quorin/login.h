/* Signing in, staying signed in and signing out. See pbxapp.h for the conventions. */
#ifndef QUORIN_LOGIN_H
#define QUORIN_LOGIN_H

#include <quorin/app.h>
#include <quorin/export.h>
#include <quorin/records.h>

QUORIN_BEGIN_DECLS

/* Which of the PBX's addresses the device can reach. */
enum NetworkState { NETWORK_LAN = 1, NETWORK_REMOTE = 2, NETWORK_BOTH = 3, NETWORK_NONE = 4 };

typedef struct LoginInfo {
  char username[64];
  char password[256]; /* in clear, as its MD5, or a QR-code id, by the kind of login */
  char localip[128];  /* the PBX on the LAN: an address or a host name */
  int localport;
  char publicip[128]; /* the PBX from outside */
  int publicport;
  char pbxidentify[64]; /* the PBX's name at the relay; ";beta" behind it picks the test relay */
  char cachetype[16];   /* a host leaves it empty */
  int resetrelay;       /* 1 forgets the stored relay address first */
} LoginInfo;

/* ---- Logins ----
 *
 * A login ends the present connection and blocks until the PBX has answered: about 3 s for each
 * address that is silent, and up to 20 s for each of three requests. Logins run one at a time. A
 * success raises EVENT_LOGIN_SUCCESS on the calling thread, and from then on the library signs in
 * again by itself whenever the connection is lost, until the PBX refuses that for good: an event
 * tells why, and nobody is signed in any more.
 *
 * Once a login has ended the present connection, only its success leaves anybody signed in. After
 * any other result pbxapp_is_login() gives 0, and nothing of the session before goes on: no
 * heartbeat, no re-login, no tunnel, and the local SIP port is free. A login that ends before it
 * connects, such as one without a password (-101), leaves the session as it was.
 *
 * `mode` is "qcs" for the relay, which needs a pbxidentify; anything else, or NULL, means direct.
 * An empty password stands for the stored one. `out` receives the SIP account for the results 0 and
 * 409, and `pwderrtimes` the PBX's count of wrong passwords for a 403; either may be NULL.
 *
 *      0  signed in                         403  wrong user or password
 *      1  no connection, or a logout ran    404  refused
 *     -1  `info` is NULL                    407  the account is locked
 *     -3  no reply to the login             408  the QR code has expired
 *     -4  a malformed reply                 409  accepted, but the default password must be
 *     -5  the PBX's key did not come             changed before the user counts as signed in
 *     -6  our key was not taken             412  the relay service has expired
 *     -9  a reply without a ServerInfo      413  the relay refuses this PBX
 *   -101  no password given or stored       504  the PBX's login mode has changed
 *
 * Any other positive result is the PBX's status. After a start-up that found the storage folder
 * another process's (pbxapp_init_app_info() returned -3), every login returns 1, and none runs in
 * the background, until a start-up returns 0. */

/* With the password in clear. */
QUORIN_API int pbxapp_login_by_user_input(const LoginInfo* info, int networkstate, int* pwderrtimes,
                                          ServerInfo* out, const char* mode);

/* With a QR-code id as the password, and through the relay when there is a pbxidentify. The two are
 * the same. */
QUORIN_API int pbxapp_login_by_url(const LoginInfo* info, int networkstate, ServerInfo* out,
                                   int unused);
QUORIN_API int pbxapp_login_by_qrcode(const LoginInfo* info, int networkstate, ServerInfo* out,
                                      int unused);

/* The same for another account. When that fails, the previous one is signed in again in the
 * background, and counts as signed in meanwhile. */
QUORIN_API int pbxapp_login_by_other_account(const LoginInfo* info, int networkstate,
                                             ServerInfo* out, int unused);

/* With the stored password, which is copied into `info`. */
QUORIN_API int pbxapp_login_sync_with_cache_info(LoginInfo* info, ServerInfo* out, int* pwderrtimes,
                                                 int networkstate, const char* mode);

/* The same, and once more after 3 s when the result is not 0. The last try decides. */
QUORIN_API int pbxapp_pc_auto_login(LoginInfo* info, ServerInfo* out, int* pwderrtimes,
                                    int networkstate, const char* mode);

/* Signs the stored user in, in the background; events tell how it ends. Returns 0. */
QUORIN_API int pbxapp_login_asyn_with_cache_info(int networkstate);

/* Stores a login without trying it. With `appinfo`, pbxapp_init_app_info() runs first. A NULL text,
 * and an empty password, leave the stored one as it is. Blocks for the disk. Returns 0, or what the
 * start-up returned when it failed, and then stores nothing. */
QUORIN_API int pbxapp_init_login_info(const AppInfo* appinfo, const char* localip, int localport,
                                      const char* publicip, int publicport, const char* username,
                                      const char* password);

/* Tells the PBX, closes the connection and the tunnel, and makes every login under way return 1;
 * it returns once none of them writes anything more. The stored login stays, and a cached login
 * reaches the same PBX the same way; through the relay it asks the directory again, since the
 * relay's address is forgotten. Usually quick, but may block for about 9 s. Returns 0. */
QUORIN_API int pbxapp_logout(void);

/* 1 from a successful login, or from pbxapp_login_asyn_with_cache_info(), until the logout, a login
 * that fails once it has ended the connection, or a re-login that the PBX refuses for good; also
 * while the connection is lost and the library signs in again, or the app is in the background.
 * Else 0. */
QUORIN_API int pbxapp_is_login(void);

/* 1 when no password is stored for the storage named now, else 0. */
QUORIN_API int pbxapp_passwd_is_null(void);

/* ---- The network, and the app's life cycle ---- */

/* Reconnects the tunnel, and signs in again in the background unless logged out. Returns 0. */
QUORIN_API int pbxapp_network_changed(int networkstate);

/* Only sets the state that later logins in the background use. */
QUORIN_API void pbxapp_set_networksimultaneous(int networkstate);

/* The app leaves the screen, and comes back. After more than two minutes the tunnel is reconnected.
 * Both return 0, but the second -1 when the first was never called. */
QUORIN_API int pbxapp_out_app(void);
QUORIN_API int pbxapp_into_app(void);

/* For an app that is really suspended. The first closes the connection and the tunnel, ends the
 * login that the library runs by itself, and starts none until the second, which brings both back
 * and signs in again. A login of the host's goes on. They return 0. */
QUORIN_API int pbxapp_android_background(void);
QUORIN_API int pbxapp_android_foreground(void);

/* An address at which the host can test whether the relay is reachable; NULL without a relay. */
QUORIN_API char* pbxapp_check_network_connectivity(void);

/* With the mode NETWORK_LAN or NETWORK_REMOTE, writes that address of the PBX, resolved, to `out`.
 * With NETWORK_BOTH, writes the first of the two that answers, as it was configured; `order` 0
 * tries the LAN first and 1 last. Anything else leaves `out` alone. Blocks for up to 4 s an
 * address. Returns 0, or -1 when `out` is NULL or neither answers. */
QUORIN_API int pbxapp_get_server_ip(int mode, char* out, int outsize, int order);

QUORIN_END_DECLS

#endif
