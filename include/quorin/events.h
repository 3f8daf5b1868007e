/* What happens without the host's asking. See pbxapp.h for the conventions. */
#ifndef QUORIN_EVENTS_H
#define QUORIN_EVENTS_H

#include <quorin/export.h>
#include <quorin/records.h>

QUORIN_BEGIN_DECLS

/* The payload is named in brackets; an array has len / sizeof(element) elements. A notification
 * whose id is not listed arrives under that id, without a payload. While the user is logged out,
 * only the events marked with a star arrive, and the one that tells why a re-login has ended. */
typedef enum EventId {
  EVENT_RELOGIN_FAILED = 1001, /* * Two attempts failed; the library keeps trying. */
  EVENT_LOGIN_SUCCESS = 1002,  /* [ServerInfo] After every login, the library's own too. */
  EVENT_PBX_NOTIFY_1003 = 1003,
  EVENT_PBX_NOTIFY_1004 = 1004,
  EVENT_PBX_NOTIFY_1005 = 1005,   /* * */
  EVENT_LOGIN_AUTH_FAILED = 1006, /* * Re-login has ended on a status of 401 or 403. */
  EVENT_PASSWORD_CHANGED = 1007,  /* * */
  EVENT_LOGIN_REFUSED_405 = 1008, /* * From the PBX, or re-login has ended on that status. */
  EVENT_LOGIN_LOCKED = 1009,      /* * Re-login has ended: the account is locked. */
  EVENT_PASSWORD_NULL = 1010,     /* * Re-login has ended: no password is stored. */
  EVENT_LOGIN_REFUSED_404 = 1011, /* * Re-login has ended on that status. */

  EVENT_EXT_STATUS_CHANGED = 2001,  /* [array of ExtStatus] */
  EVENT_CALL_STATUS_CHANGED = 2002, /* [array of Call] */
  EVENT_CDR_UPDATED = 2003,         /* [Cdr] The row as it is stored now. */
  EVENT_PBX_NOTIFY_2010 = 2010,
  EVENT_PBX_NOTIFY_2011 = 2011,
  EVENT_SIPPASSWORD_CHANGED = 2012,      /* [ServerInfo] The SIP stack must register anew. */
  EVENT_SERVERINFO_REFRESH = 2013,       /* [ServerInfo] */
  EVENT_FEATURE_CODE_CHANGED = 2014,     /* [FeatureCode] */
  EVENT_PBX_CONF_CHANGED = 2015,         /* [PbxConf] */
  EVENT_VOICEMAIL_STATUS_CHANGED = 2022, /* [VoicemailStatus] */
  EVENT_DIAL_CANCEL = 2023,              /* [DialCancel] */
  EVENT_LOGIN_MODE_CHANGED = 2024,       /* From the PBX, or re-login has ended for that reason. */
  EVENT_PBX_NOTIFY_2025 = 2025,
  EVENT_PBX_PRESENCE_CHANGED = 2026,    /* [PbxPresence] */
  EVENT_PRESENCE_STATUS_CHANGED = 2027, /* [PresenceStatus] */
  EVENT_IM_STATUS_CHANGED = 2028,       /* [IMStatus] */
  EVENT_NOTIFY_MESSAGE_2030 = 2030,     /* [NotifyMessage] */
  EVENT_NOTIFY_MESSAGE_2031 = 2031,     /* * [NotifyMessage] */
  EVENT_NOTIFY_MESSAGE_2032 = 2032,     /* * [NotifyMessage] */

  EVENT_CONF_STATUS_CHANGED = 3001, /* [ConfStatusChange] */
  EVENT_EXT_CONTACT_CHANGED = 3002, /* [array of ExtContactDetail] With the three counters. */

  EVENT_LOGIN_REFUSED_411 = 4001, /* * Re-login has ended on that status. */
  EVENT_QCS_EXPIRED = 4002,       /* * The PBX's relay service has expired. */
  EVENT_QCS_NOTSTDTIME = 4003     /* * The relay refuses the device's clock. */
} EventId;

/* Runs on whichever thread raised the event, on several at once too. It must return promptly, must
 * not wait for the PBX, and must copy what it wants to keep. It may log in or out. Its result is
 * not used. */
typedef int (*EventCallback)(EventData* event);

/* Replaces the callback; with NULL, events are dropped. A call that has already begun on another
 * thread may still be running when this returns. Returns 0. */
QUORIN_API int pbxapp_set_callback(EventCallback callback);

/* Raises an event, and blocks while the callback runs. `data` is NULL or from utils_malloc(), and
 * the library releases it. `counters` is NULL, or contactversion, totalnotify and curnotify.
 * Returns 0. */
QUORIN_API int pbxapp_add_event(int eventid, void* data, int len, const int counters[3]);

QUORIN_END_DECLS

#endif
