/* Extensions, their state and their contact cards. See pbxapp.h for the conventions.
 *
 * Each of these asks the PBX, and blocks for up to 30 s for each question. */
#ifndef QUORIN_CONTACTS_H
#define QUORIN_CONTACTS_H

#include <quorin/export.h>
#include <quorin/records.h>

QUORIN_BEGIN_DECLS

/* ---- State ---- */

/* Returns the list of every extension's state, or NULL. */
QUORIN_API ExtStatus* pbxapp_get_extstatus(int* count);

/* The same in a form that is much shorter on the wire. *count is -1 unless the list is whole. */
QUORIN_API ExtStatus* pbxapp_first_get_all_extstatus(int* count);

/* Returns the list of the extensions whose state has changed; NULL when none has, or on failure. */
QUORIN_API ExtStatus* pbxapp_get_change_ext_status(int* count);

/* ---- The contact list ---- */

/* Returns the version of the PBX's contact list; 0 when the PBX refuses; or a negative code. */
QUORIN_API int pbxapp_get_contact_version(void);

/* Returns the list of the cards that changed since `clientversion`, or NULL. A PBX whose version
 * is lower has been reset, and is asked for all cards. Two questions.
 *
 *                        *count     *serverversion
 *   a whole list         its size   the PBX's; pass it the next time
 *   nothing new          0          the PBX's
 *   no version learnt    -1         -1
 *   any other failure    -1         as it was, or -1 */
QUORIN_API ExtContactDetail* pbxapp_sync_extcontactinfos(int clientversion, int* serverversion,
                                                         int* count);

/* The same page by page: call it with the same `clientversion` until *isend is 1. Each whole page
 * sets *isend, and *serverversion to 0 or, for the last, to the PBX's version. With nothing new it
 * returns NULL, with *count -1 and *serverversion the PBX's. Two questions. */
QUORIN_API ExtContactDetail* pbxapp_get_all_ext_detailed_info(int clientversion, int* serverversion,
                                                              int* count, int* isend);

/* Downloads the whole list at once, which can take 30 s more, and in relay mode another 20 s.
 * Returns a JSON text, to be released with pbxapp_free(), or NULL. It is NULL at once unless
 * `clientversion` is 0 and the `apiversion` of ServerInfo is "v1". It is NULL too for a list that
 * came cut short, and once the login under which the call began is over: after a logout, or when
 * another user or the same extension at another PBX signs in before the list has come. A logout,
 * a login or the loss of the connection ends the download at once. */
QUORIN_API char* pbxapp_get_all_ext_detailed_info_by_json(int clientversion);

/* Returns one extension's card, to be released with pbxapp_free(), or NULL. */
QUORIN_API ExtContactDetail* pbxapp_get_specific_ext_info(const char* extension);

/* Returns the list of the extensions' photo versions and addresses, or NULL. */
QUORIN_API ExtensionVersion* pbxapp_get_ext_version(int localversion, int* count);

/* ---- The user's own ---- */

/* Returns the user's card, to be released with pbxapp_free(), or NULL. */
QUORIN_API ExtContactDetail* pbxapp_get_extcontactinfo(void);

/* Replaces the user's card. Returns a status. */
QUORIN_API int pbxapp_set_extcontactinfo(const ExtContactDetail* info);

/* Returns the list of the routes that the user may dial through, or NULL. When there are none it
 * returns one empty record, which must be released too, and leaves *count as it was. */
QUORIN_API RouteSummary* pbxapp_get_extallowroutes(int* count);

/* Returns a status; -1 for a password of more than 95 characters, where a blank, one of
 * ;/?:@&=+$,# and a byte that is not printable ASCII count as three. NULL is the empty password.
 * Success raises EVENT_PASSWORD_CHANGED on this thread. The password stored for logging in again
 * stays the old one until the next login. */
QUORIN_API int pbxapp_modify_password(const char* oldpwd, const char* newpwd);

QUORIN_END_DECLS

#endif
