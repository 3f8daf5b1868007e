/* Starting the library, its files, and releasing its results. See pbxapp.h for the conventions. */
#ifndef QUORIN_APP_H
#define QUORIN_APP_H

#include <quorin/export.h>

QUORIN_BEGIN_DECLS

typedef struct AppInfo {
  char token[256]; /* the app's push token */
  char appversion[8];
  char useragent[64]; /* the platform; "IOS" selects the push mode "apns" */
  /* A stable identity of the device and installation. The session file is encrypted under it. */
  char devicemark[64];
} AppInfo;

/* What the session file of an older release lacks. */
typedef struct UpgradeInfo {
  char localip[128];
  int localport;
  char publicip[128];
  int publicport;
  char pbxidentify[64];
  char mode[16]; /* "qcs" when the stored login went through the relay */
  char devicemark[64];
} UpgradeInfo;

/* Names the storage directory. The session and the call records go to a second directory: this
 * path with every "Logs" replaced by "Application Support", and "/databases" added. The host
 * creates both. NULL or "" forgets the path: the files then hang from the root directory
 * ("/public.key", "/databases/session.json"), as before any path is set, and no log is written.
 * Returns 0, or -1, keeping the path that was set before, when the path of a file in either
 * directory would be longer than 255 characters: the storage path may have at most 228 characters,
 * 15 fewer for each "Logs" in it.
 * Naming the path that is set already changes nothing.
 * A host that moves the storage, for one folder per user, does it while logged out and then starts
 * the library again with pbxapp_init_app_info() before the next login. Moved by the path alone,
 * the library lets go of the login that it loaded from the folder before: a login, or
 * pbxapp_passwd_is_null(), goes on from what the new folder's session file holds, or finds none,
 * and nothing of the folder before is saved there. Until a start-up takes the new folder, nothing
 * is saved in it either, and its call records are neither shown nor written. */
QUORIN_API int pbxapp_set_storage_path(const char* path);

/* Starts the library: loads the saved login, switches the log on and creates the call-record store.
 * A session file that can't be read, under this devicemark or at all (no right to it, too large,
 * not a regular file), is left as it is, for a start that can read it. With `upgrade`,
 * pbxapp_upgrade_data_sync() runs first. Blocks for the disk. It may be called again while the user
 * is logged out.
 * One storage folder serves one process at a time: the start-up takes it for this process until
 * the process ends, however it ends, or a start-up takes another folder after a move. A child of
 * fork() does not hold it. A host that runs two processes gives each a folder of its own.
 * Returns 0; -1 when `appinfo` is NULL; -2, with nothing changed, while a user is signed in
 * (pbxapp_is_login() gives 1): log out first; -3 when another live process holds the folder. Then
 * nothing in the folder is changed, this process holds no folder and writes no log, and until a
 * start-up returns 0 its logins return 1 and its call-record functions fail. */
QUORIN_API int pbxapp_init_app_info(const AppInfo* appinfo, const UpgradeInfo* upgrade);

/* Turns the session file of an older release into the present one, and moves it aside. Blocks for
 * the disk. Returns 0, also when there is nothing to migrate. Returns -1, with no file changed, for
 * NULL, an empty devicemark, the mode "qcs" without a pbxidentify, a file that can't be read or
 * written, or a folder that another process holds (see pbxapp_init_app_info()); it takes the
 * folder for this process as the start-up does. */
QUORIN_API int pbxapp_upgrade_data_sync(const UpgradeInfo* upgrade);

/* Releases a result of the library and sets *pointer to NULL. Returns 0, also when *pointer is NULL
 * already; -1 when `pointer` is. */
QUORIN_API int pbxapp_free(void** pointer);

/* Replaces debug.cfg in the storage directory with the line "item=value". Blocks for the disk.
 * Returns 0, or -1 for a NULL argument or when the file can't be written. */
QUORIN_API int pbxapp_set_debug_item2file(const char* item, const char* value);

/* These three are there for hosts that call them. They have no effect, and return 0. */
QUORIN_API int pbxapp_android_write_log(const char* path);
QUORIN_API int pbxapp_check_ipv6(void);
QUORIN_API int pbxapp_send_copy_keyevent(void);

QUORIN_END_DECLS

#endif
