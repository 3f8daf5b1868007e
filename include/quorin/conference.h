/* Conferences. See pbxapp.h for the conventions.
 *
 * The five calls that ask the PBX block for up to 30 s and return a ConferenceResult, never the
 * PBX's status. They fill records that the caller provides, so there is nothing to release. A
 * record is left as it was on a failure, and also when the PBX agrees without sending one. */
#ifndef QUORIN_CONFERENCE_H
#define QUORIN_CONFERENCE_H

#include <quorin/export.h>
#include <quorin/records.h>

QUORIN_BEGIN_DECLS

enum ConferenceResult {
  CONFERENCE_OK = 0,
  CONFERENCE_BAD_REQUEST = 1, /* A NULL argument, or a request that can't be built. */
  CONFERENCE_NO_REPLY = 2,    /* None in time, or a malformed one. */
  CONFERENCE_REFUSED = 3,
  CONFERENCE_REFUSED_601 = 4 /* That status, in answer to create, invite or operation. */
};

/* Starts a conference and describes it in *conf. `name` may be NULL. */
QUORIN_API int pbxapp_conference_create(Conference* conf, const char* host, const char* members,
                                        const char* name);

/* Calls further members into a conference. */
QUORIN_API int pbxapp_conference_invite(const char* confid, const char* members, int maxcount);

/* Does something to one member; the PBX gives `operation` its meaning. Unlike the others it returns
 * -1 when its request can't be built, as before a login. */
QUORIN_API int pbxapp_conference_operation(const char* confid, const char* member, int operation);

/* Describes a conference in *conf. `conf->notify` is sent with the question, so set it first. */
QUORIN_API int pbxapp_get_conference_info(Conference* conf, const char* confid);

/* Puts the ids of the running conferences into *status. */
QUORIN_API int pbxapp_get_conference_status(ConfStatus* status);

/* Writes what to dial for `number` on a route with that `pattern`, cut to `size`. In a pattern X is
 * any digit, Z one from 1, N one from 2, "[1-35]" a set and "." the open end; positions beyond 32
 * are ignored. A number that does not begin as the pattern does gets a prefix, the first allowed
 * character of each position, and from `serverversion` 1 on a "." behind that. Does not block.
 * Returns 0, or -1 for a NULL or empty argument. */
QUORIN_API int pbxapp_conference_generate_match_number(const char* pattern, const char* number,
                                                       char* out, int size);

QUORIN_END_DECLS

#endif
