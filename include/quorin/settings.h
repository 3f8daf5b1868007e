/* The user's settings on the PBX. See pbxapp.h for the conventions.
 *
 * Unless it says otherwise, each of these asks the PBX and blocks for up to 30 s. */
#ifndef QUORIN_SETTINGS_H
#define QUORIN_SETTINGS_H

#include <quorin/export.h>
#include <quorin/records.h>

QUORIN_BEGIN_DECLS

/* ---- Calls ---- */

/* Each getter returns its record, to be released with pbxapp_free(), or NULL. Each setter replaces
 * the whole record and returns a status. */

/* Which of the user's devices rings first. */
QUORIN_API RingPriority* pbxapp_get_ringpriority(void);
QUORIN_API int pbxapp_set_ringpriority(const RingPriority* priority);

/* Where calls are forwarded. */
QUORIN_API FollowMeSetting* pbxapp_get_followme(void);
QUORIN_API int pbxapp_set_followme(const FollowMeSetting* setting);

/* Call waiting, do-not-disturb, call-back and the ring time. */
QUORIN_API CallSetting* pbxapp_get_other_setting(void);
QUORIN_API int pbxapp_set_other_setting(const CallSetting* setting);

/* Most of the three above, in one record. */
QUORIN_API PbxConf* pbxapp_sync_pbxconf(void);

/* ---- Presence ---- */

/* Returns the list of the user's presence entries with that id, or NULL. NULL or "" asks for no
 * particular one. */
QUORIN_API PbxPresence* pbxapp_get_presence(const char* presenceid, int* count);

/* Stores `count` entries, all or none. Returns a status. Writes a terminator into the last byte of
 * each item's `stateinfo`. */
QUORIN_API int pbxapp_set_presence(PbxPresence* items, int count);

/* Returns the list of the queues, ring groups and IVRs that an entry can forward to, or NULL. */
QUORIN_API PresenceOtherdata* pbxapp_get_presence_other_data(int* count);

/* ---- Named values and push notifications ---- */

/* Returns the value of that name, to be released with pbxapp_free(), or NULL. */
QUORIN_API SingleConfig* pbxapp_get_singleconf(const char* name);

/* Queues a value, such as "language" or "resetbadge", for the PBX. Does not block, and so never
 * learns the answer: returns 0, or -1 when nothing was queued. The library also keeps
 * "androidtoken" and "pushmode" once they are queued, and "resettokenid", which replaces both push
 * tokens, in any case. */
QUORIN_API int pbxapp_set_singleconf(const char* name, const char* value);

/* Sets the push services and their tokens for the logins to come; NULL counts as "". With `send` 0
 * that is all: it returns 0 at once. Otherwise it tells the PBX too, and returns a status; the
 * library keeps the values whatever that is. */
QUORIN_API int pbxapp_set_pushinfo(const char* pushmode, const char* tokenid, const char* push2mode,
                                   const char* token2id, int send);

/* ---- Accounts ---- */

/* Each of these three returns its record, to be released with pbxapp_free(), or NULL. */

/* The SIP account as the PBX has it now. The library's own copy stays as it is. */
QUORIN_API SipExtensionInfo* pbxapp_get_sipext_info(void);

/* The instant-messaging account. */
QUORIN_API IMInfo* pbxapp_get_im_info(void);

/* Where the app can be downloaded. */
QUORIN_API AppDownloadUrl* pbxapp_get_appdownloadurl(void);

/* Has the PBX sign the user's desktop client out. Returns a status. */
QUORIN_API int pbxapp_operate_pc_logput(void);

#define QUORIN_SUPPORTFUN_SIZE 8

/* Fills the QUORIN_SUPPORTFUN_SIZE bytes of `out` with "yes" when bit 0 of `info->supportfun` is
 * set, else with zeros. Asks nobody and does not block. Returns 0, or -1 for a NULL argument. */
QUORIN_API int pbxapp_get_supportfun(const ServerInfo* info, char* out);

QUORIN_END_DECLS

#endif
