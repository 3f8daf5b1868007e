/* The user's call records, kept on the device. See pbxapp.h for the conventions.
 *
 * The store holds the newest 201 rows. All of these block for the disk, and only
 * pbxapp_sync_call_cdr() for the PBX. The others wait about a second, in all, for a store that is
 * in use elsewhere. Where they return a code, -1 is a bad argument or a store that can't be opened,
 * and -2 a statement that failed. A store in a folder that this process does not hold (see
 * pbxapp_init_app_info()) can't be opened: those return -1, or NULL, or nothing.
 *
 * A row's `id` holds only until the storage moves, the store starts over, or another user signs
 * in: after that the same id may name a row of another store, or of another user. */
#ifndef QUORIN_CDR_H
#define QUORIN_CDR_H

#include <assert.h>

#include <quorin/export.h>

QUORIN_BEGIN_DECLS

/* One row of the store. */
typedef struct Cdr {
  char id[16]; /* the row's number, given by the store; see below */
  char srcnum[32];
  char dstnum[32];
  char srcchannel[128];
  char dstchannel[128];
  char starttime[64]; /* "YYYY-MM-DD HH:MM:SS" by the PBX's clock, like the next two */
  char answertime[64];
  char endtime[64];
  char duration[32];
  char billableseconds[32];
  char disposition[32];   /* "ANSWERED", "NO ANSWER", "BUSY" and the like */
  char confcall[32];      /* "Conference" for a conference call */
  char linkedid[32];      /* the same in all records of one call */
  char isread[8];         /* "yes" or "no" */
  char type[16];          /* "server", or "local" for a record that the host made */
  char calltype[32];      /* "callout", "answer" or "noanswer" */
  char gmtcreatetime[32]; /* seconds since 1970; the rows are ordered by it */
  char curusername[32];
  char userfield[32];
} Cdr;

QUORIN_ASSERT_SIZE(Cdr, 840);

/* Fetches the records that are new since the last time, and stores them. Blocks for up to 30 s; the
 * first time also for a download of up to 30 s, and for the relay. Returns 0; -1 when there is
 * nothing new, not all could be fetched and stored, or another user signed in or the storage moved
 * meanwhile; -3 or -4. A logout or a login ends the download at once. After a failure the next
 * call asks for the same records again. */
QUORIN_API int pbxapp_sync_call_cdr(void);

/* Returns the newest rows, at most 100, to be released with pbxapp_free(), and their number in
 * *count. NULL when there are none or they can't be read. */
QUORIN_API Cdr* pbxapp_cdr_read(int* count);

/* Returns how many of the newest 100 rows are unread missed calls; 0 when they can't be read. */
QUORIN_API int pbxapp_cdr_unread_count(void);

/* Returns 0 when there is an unread row of that call, or of a conference whose linked id begins
 * with what stands before this one's first '.'; -2 when there is none; or -1. */
QUORIN_API int pbxapp_cdr_linkedid_isexist(const char* linkedid);

/* Stores a record of the host's own, after setting its `curusername`, and its `dstnum` if that is
 * empty, to the user's extension. Returns the new row, to be released with pbxapp_free(). NULL
 * when no row was added, also because the record only updated or repeated a stored one, or
 * because another user signed in or the storage moved meanwhile. */
QUORIN_API Cdr* pbxapp_cdr_insert(Cdr* record);

/* With all == 1 or a NULL record, marks every row read. Otherwise writes `isread`, `calltype`,
 * `billableseconds`, `linkedid` and `dstnum` to the row with the record's `id`; where one is empty
 * the row keeps its own, and the first four are filled in in the record too. Returns 0, -1 (also
 * when there is no such row) or -2. */
QUORIN_API int pbxapp_update_cdr_status(Cdr* record, int all);

/* The same for the first row with the record's `linkedid`, unless the record has an `id`. */
QUORIN_API int pbxapp_update_cdr_status_by_linkedid(Cdr* record);

/* Deletes the rows whose ids are listed, separated by commas. Returns 0, also for ids that no row
 * has; -1 or -2, and then none is deleted. */
QUORIN_API int pbxapp_delete_cdr(const char* ids);

QUORIN_END_DECLS

#endif
