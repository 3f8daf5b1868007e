/* All that a host needs.
 *
 * Order of calls: pbxapp_set_storage_path(), pbxapp_set_callback(), pbxapp_init_app_info(), one of
 * the logins, then any features, and pbxapp_logout(). To move the storage: pbxapp_logout(),
 * pbxapp_set_storage_path(), pbxapp_init_app_info(), then a login.
 *
 * Threads: after start-up any thread may call any function. A function that does not say that it
 * blocks returns at once. None may wait for the PBX from within the event callback.
 *
 * Results: 0 is success. A negative result is a failure on this side: -1 a bad argument or a
 * request that can't be built, -3 no reply in time, -4 a malformed reply. A positive one is the
 * PBX's status, such as 403. A function that "returns a status" means all of these.
 *
 * Lists: a function that "returns a list" returns one array, and its length in *count; NULL on a
 * failure, and also for an empty list. When the PBX sends fewer records than it announced, the
 * array is returned and must be released, but *count is not set: preset it, and don't read such an
 * array.
 *
 * Memory: arguments stay the caller's. What a function returns by pointer is the caller's too, to
 * be released with pbxapp_free(). A text that is too long for a record's member is cut. */
#ifndef QUORIN_PBXAPP_H
#define QUORIN_PBXAPP_H

#include <stddef.h>

#include <quorin/app.h>
#include <quorin/cdr.h>
#include <quorin/conference.h>
#include <quorin/contacts.h>
#include <quorin/events.h>
#include <quorin/login.h>
#include <quorin/login_helpers.h>
#include <quorin/media.h>
#include <quorin/records.h>
#include <quorin/settings.h>

#endif
