/* Voicemail, recordings, photos and the privacy policy. See pbxapp.h for the conventions.
 *
 * Unless it says otherwise, each of these asks the PBX and blocks for up to 30 s. */
#ifndef QUORIN_MEDIA_H
#define QUORIN_MEDIA_H

#include <quorin/export.h>
#include <quorin/records.h>

QUORIN_BEGIN_DECLS

/* ---- Voicemail and recordings ---- */

/* Returns the list of the messages since `starttime` ("YYYY-MM-DD HH:MM:SS") that have that
 * `status`, or NULL. Either text may be NULL, which is sent as "". */
QUORIN_API QNVoiceMail* pbxapp_get_voicemail_by_datetime(const char* starttime, const char* status,
                                                         int* count);

/* The same for the messages not yet heard. `unused` is not read. */
QUORIN_API QNVoiceMail* pbxapp_get_unread_voicemail_by_datetime(const char* starttime,
                                                                const void* unused, int* count);

/* Returns the number of messages not yet heard; 0 when the PBX refuses; or a negative code. */
QUORIN_API int pbxapp_get_count_of_unread_voicemail(void);

/* Does something to a message; the PBX gives `operate` its meaning. `msgid` may be NULL. Returns a
 * status. */
QUORIN_API int pbxapp_operate_voicemail(const char* operate, const char* msgid);

/* Returns the list of the call recordings that `search` describes, or NULL. The `timestamp` of each
 * is its `time`, which is on the PBX's clock, in seconds since 1970. */
QUORIN_API Recording* pbxapp_get_recording(const SearchRecord* search, int* count);

/* Returns where an audio file is and which key fetches it, to be released with pbxapp_free(), or
 * NULL. */
QUORIN_API DownLoadParam* pbxapp_get_downloadinfo(const char* id, const char* type);

/* Returns the web address of an audio file, to be released with pbxapp_free(), or NULL. It has at
 * most 255 characters and holds a key, so keep it out of logs. `type` is "voicemail", or the folder
 * of the recordings, which must then occur in `file`.
 *
 * The numbers count only in relay mode, where the call can block for 20 s more. The address then
 * delivers the bytes from `start` to `end`, or, with `end` 0, to the file's `size`. */
QUORIN_API char* pbxapp_get_audiofile_url(const char* file, const char* type, int size, int start,
                                          int end);

/* Has the PBX play a file to the user's extension. Returns a status. */
QUORIN_API int pbxapp_play_sound_to_exten(const PlaySound* sound);

/* ---- Photos ---- */

/* Fetches the photo that a contact card names in `photoaddr`, of up to about 3 MB, into the file
 * `localpath`. That file is replaced in one step, by way of `localpath` with ".1" added, or not at
 * all. Returns a status; -1 also for a photo that fails its checksum or can't be written. When the
 * PBX agrees but sends no photo the result is 0 and no file is touched. */
QUORIN_API int pbxapp_get_user_photo(const char* remotename, const char* localpath);

/* Makes the file the user's photo. Returns a status; 404 also when the file can't be read, is empty
 * or is larger than 64 MiB. */
QUORIN_API int pbxapp_set_user_photo_android(const char* path);

/* Makes `length` bytes, from 1 to 64 MiB, the user's photo. Returns a status. */
QUORIN_API int pbxapp_set_user_photo_ios(const char* data, int length);

/* Returns the web address of a photo, at most 255 characters, to be released with pbxapp_free();
 * NULL for a NULL argument. `name` is the card's `photoaddr`, and `cloudname` its `ossphotoaddr`,
 * which relay mode uses. The text is empty when no address is known. Does not block. */
QUORIN_API char* pbxapp_get_photo_url(const char* name, const char* cloudname);

/* ---- Privacy policy ---- */

/* Fetches the policy into privacypolicy.html in the storage directory. `language` may be NULL.
 * Returns 0; -1 when the reply holds no policy or the file can't be written; -2 when the request
 * can't be built; -3 for no reply or a malformed one. A failure keeps the older file. */
QUORIN_API int pbxapp_get_privacypolicy(const char* language);

QUORIN_END_DECLS

#endif
