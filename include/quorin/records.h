/* The records that travel between the library and the PBX, and that the API takes and returns.
 *
 * A text member of N bytes holds at most N - 1 characters and a NUL. The names and the order of the
 * members are those of the record's XML form (see converters.h), and hosts are compiled against the
 * layouts, so none of them can change.
 *
 * A record belongs to whoever allocated it. Release those that the library returns with
 * pbxapp_free(). */
#ifndef QUORIN_RECORDS_H
#define QUORIN_RECORDS_H

#include <assert.h>

#include <quorin/export.h>

/* ---- Login ---- */

/* The AES-128 key, 16 characters, that the library chooses for a connection. */
typedef struct AesKey {
  char key[17];
} AesKey;

/* What the library tells the PBX at login and at logout. */
typedef struct LoginData {
  char username[64];
  char password[64];
  char useragent[32];
  char tokenid[256];
  char appversion[16];
  char devicemark[64];
  char aeskey[17];
  char loginkey[17];
  char logincode[49];
  char logintype[16];
  char pushmode[32];
  char token2id[256];
  char push2mode[32];
  char sdkversion[32];
  char loginmethod[32];
  char qcslogin[16];
} LoginData;

/* The PBX's answer to a login: the SIP account to register, and what the PBX is and supports. */
typedef struct ServerInfo {
  char os[32];
  char sn[32];
  char version[16];
  char srvaeskey[64];
  char recordcode[8];
  char username[64];
  char registername[128];
  char transport[16];
  char srtp[8];
  char sipport[8];
  char sippasswd[64];
  char serverip[64];
  char sipmappingport[16];
  char timezone[64];
  char resetappdata[8];
  char md5password[64];
  char defpassword[16];
  char firebase[8];
  char sipencryptpass[256];
  char appkeepalive[16];
  char enabledst[8];
  char vmtoextension[16];
  char enbvmtoextension[8];
  char supportpresence[8];
  char supportlinkedid[8];
  char supportpclient[8];
  char showprivacypolicy[8];
  char supportim[8];
  char imid[64];
  char imtoken[256];
  char imappkey[128];
  char imtype[32];
  char imstatus[32];
  char imrevoketime[32];
  char daylightsavingtime[8];
  char imfilesize[16];
  char lastcdrid[64];
  char qcslogin[8];
  char registerip[64];
  char registerport[8];
  char qcssipport[8];
  char qcsctlport[8];
  char pclogin[16];
  char supportfun[8];
  char hbsn[32];
  char apiversion[8];
  char ossphotourl[128];
  char servertype[16];
  int serverversion;
  char realipaddr[64];
} ServerInfo;

/* The user's SIP account as the PBX has it now. */
typedef struct SipExtensionInfo {
  char name[64];
  char registername[128];
  char transport[16];
  char srtp[8];
  char password[64];
  char port[8];
  char sipmappingport[16];
  char serverip[128];
} SipExtensionInfo;

/* A change of the user's password; both texts travel URI-encoded. */
typedef struct Password {
  char oldpwd[96];
  char newpwd[96];
} Password;

/* Up to two push services, each with the token by which it knows this device. */
typedef struct PushToken {
  char pushmode[32];
  char tokenid[256];
  char push2mode[32];
  char token2id[256];
} PushToken;

/* The user's instant-messaging account. */
typedef struct IMInfo {
  char imid[64];
  char imtoken[256];
  char imappkey[128];
  char imtype[32];
  char imstatus[32];
  char imrevoketime[32];
  char imfilesize[16];
  char immembernum[16];
} IMInfo;

/* A change in the state of instant messaging. */
typedef struct IMStatus {
  char status[8];
} IMStatus;

/* ---- Events ---- */

/* What the event callback receives. It and its payload are gone once the callback returns. */
typedef struct EventData {
  int eventid;
  int len;    /* Bytes of payload. Without one: 0, or the length that the PBX announced. */
  void* data; /* The payload, or NULL. Not part of the XML form. */

  /* For a change of contacts, which may come in several events; otherwise 0. */
  int contactversion;
  int totalnotify;
  int curnotify;
} EventData;

/* A short general notice from the PBX. */
typedef struct NotifyMessage {
  char notifytype[16];
  char context[32];
} NotifyMessage;

/* ---- Extensions and contacts ---- */

/* The state of one extension. */
typedef struct ExtStatus {
  char extension[64];
  int status;
  int presenceid;
} ExtStatus;

/* The version number of the PBX's contact list. */
typedef struct ContactVersion {
  int version;
} ContactVersion;

/* Names the extension whose contact details are wanted. */
typedef struct ExtContactSummary {
  char extension[32];
  int modifyid;
} ExtContactSummary;

/* The contact details of one extension. */
typedef struct ExtContactDetail {
  char extension[16];
  char username[256];
  char email[128];
  char mobile[32];
  char wechatid[64];
  char photoaddr[128];
  int modifyid;
  int isdelete;
  char enableext[8];
  char presenceid[8];
  char stateinfo[256];
  char imid[64];
  char callerid[32];
  char photoversion[16];
  char ossphotoaddr[128];
} ExtContactDetail;

/* The version and the addresses of one extension's photo. */
typedef struct ExtensionVersion {
  char extension[64];
  char version[16];
  char photoaddr[64];
  char ossphotoaddr[128];
} ExtensionVersion;

/* An outbound route that the user may dial through. */
typedef struct RouteSummary {
  char routename[64];
  char prefix[16];
} RouteSummary;

/* ---- Calls ---- */

/* A change in the state of a call. */
typedef struct Call {
  int status;
  char number[64];
  int callflag;
} Call;

/* A call that has stopped ringing. */
typedef struct DialCancel {
  char dialexten[64];
  char callerid[64];
  char misscall[8];
  char linkedid[32];
  int starttimestamp;
  char deletecdr[8];
} DialCancel;

/* One call record as the PBX sends it. */
typedef struct CallCdr {
  char accountcode[32];
  char srcnum[32];
  char dstnum[32];
  char srcchannel[128];
  char dstchannel[128];
  char starttime[64];
  char answertime[64];
  char endtime[64];
  char duration[32];
  char billableseconds[32];
  char disposition[32];
  char userfield[32];
  char clid[64];
  char confcall[32];
  char linkedid[32];
  char prefix[32];
} CallCdr;

/* A number for the PBX to call. For hosts only: the library neither sends nor reads it. */
typedef struct OrgCall {
  char callee[32];
  char prefix[16];
} OrgCall;

/* The outcome of an OrgCall. For hosts only. */
typedef struct OriginateRsp {
  char actionid[8];
  char success[8];
} OriginateRsp;

/* A call to record. For hosts only. */
typedef struct RecordCall {
  char callee[64];
} RecordCall;

/* Where to transfer a call. For hosts only. */
typedef struct TransferCall {
  char callee[32];
  char prefix[16];
} TransferCall;

/* A call to end. For hosts only. */
typedef struct HangupCall {
  char callee[32];
  int hangupend;
} HangupCall;

/* ---- Settings and presence ---- */

/* Which of the user's devices rings first, and for how long. */
typedef struct RingPriority {
  char ringingpriority[32];
  int firstringtimeout;
} RingPriority;

/* Call forwarding: always (the members a...), when busy (b...) and on no answer (n...). */
typedef struct FollowMeSetting {
  char mobile[64];
  char mobileprefix[16];
  char alwaysforward[8];
  char atransferto[16];
  char atransferext[16];
  char atransferprefix[16];
  char atransfernum[16];
  char busyforward[8];
  char btransferto[16];
  char btransferext[16];
  char btransferprefix[16];
  char btransfernum[16];
  char noanswerforward[8];
  char ntransferto[16];
  char ntransferext[16];
  char ntransferprefix[16];
  char ntransfernum[16];
} FollowMeSetting;

/* Call waiting, do-not-disturb, call-back when busy and the ring time. */
typedef struct CallSetting {
  char callwaiting[8];
  char dnd[8];
  char busycallback[8];
  int ringtimeout;
} CallSetting;

/* The user's call, forwarding and ring settings in one record. */
typedef struct PbxConf {
  char callwaiting[8];
  char dnd[8];
  int ringtimeout;
  char mobile[64];
  char mobileprefix[16];
  char alwaysforward[8];
  char atransferto[16];
  char atransferext[16];
  char atransferprefix[16];
  char atransfernum[16];
  char busyforward[8];
  char btransferto[16];
  char btransferext[16];
  char btransferprefix[16];
  char btransfernum[16];
  char noanswerforward[8];
  char ntransferto[16];
  char ntransferext[16];
  char ntransferprefix[16];
  char ntransfernum[16];
  char ringingpriority[32];
} PbxConf;

/* One configuration item: its name, and its value in one or two parts. */
typedef struct SingleConfig {
  char confname[32];
  char confvalue[128];
  char c2value[512];
} SingleConfig;

/* What to dial to record a call or to reach a voicemail box. */
typedef struct FeatureCode {
  char recordcode[64];
  char vmtoextension[16];
  char enbvmtoextension[8];
} FeatureCode;

/* One presence entry of an extension, with the forwarding and ring settings that go with it. */
typedef struct PbxPresence {
  char extid[64];
  char currentid[8];
  char presenceid[8];
  char stateinfo[256];
  char alwaysforward[8];
  char atransferto[16];
  char atransfernum[32];
  char atransferext[16];
  char atransferprefix[16];
  char atransferqueue[32];
  char atransferringgroup[32];
  char atransferivr[32];
  char noanswerforward[8];
  char ntransferto[16];
  char ntransfernum[32];
  char ntransferext[16];
  char ntransferprefix[16];
  char ntransferqueue[32];
  char ntransferringgroup[32];
  char ntransferivr[32];
  char busyforward[8];
  char btransferto[16];
  char btransfernum[32];
  char btransferext[16];
  char btransferprefix[16];
  char btransferqueue[32];
  char btransferringgroup[32];
  char btransferivr[32];
  char dnd[8];
  char ringingpriority1[32];
  char ringingpriority2[32];
  char extension[64];
} PbxPresence;

/* The presence entry that an extension has changed to. */
typedef struct PresenceStatus {
  char extension[64];
  char presenceid[8];
  char stateinfo[256];
} PresenceStatus;

/* A queue, ring group or IVR to which calls can be forwarded. */
typedef struct PresenceOtherdata {
  char type[16];
  char number[8];
  char name[32];
} PresenceOtherdata;

/* ---- Conferences ---- */

/* A conference with its host and its members. */
typedef struct Conference {
  char id[32];
  char name[64];
  char host[64];
  char members[1024];
  char datetime[64];
  char notify[16];
} Conference;

/* An invitation of further members to a conference. */
typedef struct InviteConfMembers {
  char confid[32];
  char members[1024];
  int maxcount;
} InviteConfMembers;

/* Something to do to one member of a conference. */
typedef struct ConfOperation {
  char confid[32];
  char member[64];
  int operation;
} ConfOperation;

/* The ids of the conferences that the PBX reports, in one text. */
typedef struct ConfStatus {
  char allconfid[512];
} ConfStatus;

/* A change in the state of one member of a conference. */
typedef struct ConfStatusChange {
  char confid[32];
  char extension[64];
  int status;
} ConfStatusChange;

/* ---- Voicemail and recordings ---- */

/* One voicemail message. */
typedef struct QNVoiceMail {
  char msgid[64];
  char datetime[64];
  char mailboxuser[64];
  char callerid[128];
  char callername[128];
  char duration[16];
  char filename[256];
  char isread[8];
  int filesize;
  char filemd5sum[64];
} QNVoiceMail;

/* Which voicemail messages to list; the status "unread" leaves out those already heard. */
typedef struct SearchVoiceMail {
  char starttime[64];
  char status[16];
} SearchVoiceMail;

/* Something to do to a voicemail message. */
typedef struct OperateVoiceMail {
  char operate[16];
  char msgid[64];
} OperateVoiceMail;

/* A change in the user's voicemail box. */
typedef struct VoicemailStatus {
  char status[16];
  char mailboxuser[64];
  char msgid[64];
  int unreadcount;
  char filename[256];
  char callerid[128];
  char callername[128];
} VoicemailStatus;

/* One call recording. */
typedef struct Recording {
  char time[64];
  char callernum[64];
  char callername[64];
  char duration[16];
  char filename[128];
  int filesize;
  char filemd5sum[64];
  int timestamp;
} Recording;

/* Which call recordings to list. */
typedef struct SearchRecord {
  int appcount;
  char starttime[64];
  char endtime[64];
  char caller[64];
} SearchRecord;

/* A sound file that the PBX is to play to the user's extension. */
typedef struct PlaySound {
  char type[64];
  char filepath[128];
} PlaySound;

/* ---- Downloads ---- */

/* Asks for an audio file by id and type; the answer says where it is and which key fetches it. */
typedef struct DownLoadParam {
  char id[64];
  char type[16];
  char filepath[256];
  char httpkey[64];
  char sbcmark[8];
} DownLoadParam;

/* Has the PBX deliver a file, or a range of it, to the relay. */
typedef struct QcsDownload {
  char filepath[256];
  char type[16];
  char ip[64];
  int port;
  int cursize;
  int endsize;
} QcsDownload;

/* Asks for the contacts or the call records as one file; ip and port name the relay, if any. */
typedef struct ExtDetailHttp {
  char type[16];
  char ip[64];
  int port;
  int version;
} ExtDetailHttp;

/* Where such a file is to be fetched, and the key that decrypts it. */
typedef struct DataUseHttp {
  char code[12];
  char text[64];
  char url[256];
  char md5sum[64];
  char encode[12];
  char key[64];
} DataUseHttp;

/* Where the app can be downloaded. */
typedef struct AppDownloadUrl {
  char url[256];
} AppDownloadUrl;

/* The language in which the privacy policy is wanted. */
typedef struct PrivacyLanguage {
  char language[32];
} PrivacyLanguage;

QUORIN_ASSERT_SIZE(int, 4);
QUORIN_ASSERT_SIZE(Call, 72);
QUORIN_ASSERT_SIZE(CallCdr, 832);
QUORIN_ASSERT_SIZE(ConfStatusChange, 100);
QUORIN_ASSERT_SIZE(DialCancel, 180);
QUORIN_ASSERT_SIZE(ExtContactDetail, 1144);
QUORIN_ASSERT_SIZE(ExtStatus, 72);
QUORIN_ASSERT_SIZE(FeatureCode, 88);
QUORIN_ASSERT_SIZE(IMStatus, 8);
QUORIN_ASSERT_SIZE(NotifyMessage, 48);
QUORIN_ASSERT_SIZE(PbxConf, 348);
QUORIN_ASSERT_SIZE(PbxPresence, 1024);
QUORIN_ASSERT_SIZE(PresenceStatus, 328);
QUORIN_ASSERT_SIZE(ServerInfo, 2028);
QUORIN_ASSERT_SIZE(VoicemailStatus, 660);

#endif
