/* All that a host needs.
 *
 * Order of calls: pbxapp_set_storage_path(), pbxapp_set_callback(), pbxapp_init_app_info(), one of
 * the logins, then any features, and pbxapp_logout().
 *
 * Threads: after start-up any thread may call any function. A function that does not say that it
 * blocks returns at once. None may wait for the PBX from within the event callback.
 *
 * Results: 0 is success. A negative result is a failure on this side: -1 a bad argument or a
 * request that can't be built, -3 no reply in time, -4 a malformed reply. A positive one is the
 * PBX's status, such as 403.
 *
 * Memory: arguments stay the caller's. What a function returns by pointer is the caller's too, to
 * be released with pbxapp_free(). A text that is too long for a record's member is cut. */
#ifndef QUORIN_PBXAPP_H
#define QUORIN_PBXAPP_H

#include <quorin/app.h>
#include <quorin/cdr.h>
#include <quorin/events.h>
#include <quorin/login.h>
#include <quorin/records.h>

#endif
