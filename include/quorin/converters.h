/* Turns each record of records.h into its XML element and back:
 *
 *   <ExtStatus><extension>1001</extension><status>0</status><presenceid>2</presenceid></ExtStatus>
 *
 * The converters keep no state, allocate nothing and never block; any thread may call them.
 *
 * struct2xml_<type>(record, xml, size)
 *   Writes the element into xml, which has room for *size bytes, and ends it with a NUL. A text
 *   that does not fit is cut, and so lacks its end tag; 13,121 bytes are enough for any record.
 *   Nothing is written when *size is below 1. Returns -1 for a NULL argument and otherwise 0, for a
 *   cut text too.
 *
 * xml2struct_<type>(record, xml)
 *   Empties the record and fills it from the first element of xml, whatever that is named. Members
 *   may come in any order or not at all; unknown and repeated ones are skipped. Reading stops at a
 *   text that is too long for its member, at a number that is not an int, or where xml ends early,
 *   and the record keeps what was filled until then. If xml does not begin with an element the
 *   record is not touched. Returns -1 for a NULL argument and otherwise 0, for a failed read too.
 *
 * Each byte of a text member travels as the character of that value, and of each character read
 * the low 8 bits are kept. So any bytes, UTF-8 among them, come back as they were written, but a
 * character above U+00FF in XML from elsewhere does not survive. */
#ifndef QUORIN_CONVERTERS_H
#define QUORIN_CONVERTERS_H

#include <quorin/export.h>
#include <quorin/records.h>

QUORIN_BEGIN_DECLS

QUORIN_API int struct2xml_AesKey(const AesKey* record, char* xml, const int* size);
QUORIN_API int xml2struct_AesKey(AesKey* record, const char* xml);

QUORIN_API int struct2xml_AppDownloadUrl(const AppDownloadUrl* record, char* xml, const int* size);
QUORIN_API int xml2struct_AppDownloadUrl(AppDownloadUrl* record, const char* xml);

QUORIN_API int struct2xml_Call(const Call* record, char* xml, const int* size);
QUORIN_API int xml2struct_Call(Call* record, const char* xml);

QUORIN_API int struct2xml_CallCdr(const CallCdr* record, char* xml, const int* size);
QUORIN_API int xml2struct_CallCdr(CallCdr* record, const char* xml);

QUORIN_API int struct2xml_CallSetting(const CallSetting* record, char* xml, const int* size);
QUORIN_API int xml2struct_CallSetting(CallSetting* record, const char* xml);

QUORIN_API int struct2xml_Conference(const Conference* record, char* xml, const int* size);
QUORIN_API int xml2struct_Conference(Conference* record, const char* xml);

QUORIN_API int struct2xml_ConfOperation(const ConfOperation* record, char* xml, const int* size);
QUORIN_API int xml2struct_ConfOperation(ConfOperation* record, const char* xml);

QUORIN_API int struct2xml_ConfStatus(const ConfStatus* record, char* xml, const int* size);
QUORIN_API int xml2struct_ConfStatus(ConfStatus* record, const char* xml);

QUORIN_API int struct2xml_ConfStatusChange(const ConfStatusChange* record, char* xml,
                                           const int* size);
QUORIN_API int xml2struct_ConfStatusChange(ConfStatusChange* record, const char* xml);

QUORIN_API int struct2xml_ContactVersion(const ContactVersion* record, char* xml, const int* size);
QUORIN_API int xml2struct_ContactVersion(ContactVersion* record, const char* xml);

QUORIN_API int struct2xml_DataUseHttp(const DataUseHttp* record, char* xml, const int* size);
QUORIN_API int xml2struct_DataUseHttp(DataUseHttp* record, const char* xml);

QUORIN_API int struct2xml_DialCancel(const DialCancel* record, char* xml, const int* size);
QUORIN_API int xml2struct_DialCancel(DialCancel* record, const char* xml);

QUORIN_API int struct2xml_DownLoadParam(const DownLoadParam* record, char* xml, const int* size);
QUORIN_API int xml2struct_DownLoadParam(DownLoadParam* record, const char* xml);

QUORIN_API int struct2xml_EventData(const EventData* record, char* xml, const int* size);
QUORIN_API int xml2struct_EventData(EventData* record, const char* xml);

QUORIN_API int struct2xml_ExtContactDetail(const ExtContactDetail* record, char* xml,
                                           const int* size);
QUORIN_API int xml2struct_ExtContactDetail(ExtContactDetail* record, const char* xml);

QUORIN_API int struct2xml_ExtContactSummary(const ExtContactSummary* record, char* xml,
                                            const int* size);
QUORIN_API int xml2struct_ExtContactSummary(ExtContactSummary* record, const char* xml);

QUORIN_API int struct2xml_ExtDetailHttp(const ExtDetailHttp* record, char* xml, const int* size);
QUORIN_API int xml2struct_ExtDetailHttp(ExtDetailHttp* record, const char* xml);

QUORIN_API int struct2xml_ExtensionVersion(const ExtensionVersion* record, char* xml,
                                           const int* size);
QUORIN_API int xml2struct_ExtensionVersion(ExtensionVersion* record, const char* xml);

QUORIN_API int struct2xml_ExtStatus(const ExtStatus* record, char* xml, const int* size);
QUORIN_API int xml2struct_ExtStatus(ExtStatus* record, const char* xml);

QUORIN_API int struct2xml_FeatureCode(const FeatureCode* record, char* xml, const int* size);
QUORIN_API int xml2struct_FeatureCode(FeatureCode* record, const char* xml);

QUORIN_API int struct2xml_FollowMeSetting(const FollowMeSetting* record, char* xml,
                                          const int* size);
QUORIN_API int xml2struct_FollowMeSetting(FollowMeSetting* record, const char* xml);

QUORIN_API int struct2xml_HangupCall(const HangupCall* record, char* xml, const int* size);
QUORIN_API int xml2struct_HangupCall(HangupCall* record, const char* xml);

QUORIN_API int struct2xml_IMInfo(const IMInfo* record, char* xml, const int* size);
QUORIN_API int xml2struct_IMInfo(IMInfo* record, const char* xml);

QUORIN_API int struct2xml_IMStatus(const IMStatus* record, char* xml, const int* size);
QUORIN_API int xml2struct_IMStatus(IMStatus* record, const char* xml);

QUORIN_API int struct2xml_InviteConfMembers(const InviteConfMembers* record, char* xml,
                                            const int* size);
QUORIN_API int xml2struct_InviteConfMembers(InviteConfMembers* record, const char* xml);

QUORIN_API int struct2xml_LoginData(const LoginData* record, char* xml, const int* size);
QUORIN_API int xml2struct_LoginData(LoginData* record, const char* xml);

QUORIN_API int struct2xml_NotifyMessage(const NotifyMessage* record, char* xml, const int* size);
QUORIN_API int xml2struct_NotifyMessage(NotifyMessage* record, const char* xml);

QUORIN_API int struct2xml_OperateVoiceMail(const OperateVoiceMail* record, char* xml,
                                           const int* size);
QUORIN_API int xml2struct_OperateVoiceMail(OperateVoiceMail* record, const char* xml);

QUORIN_API int struct2xml_OrgCall(const OrgCall* record, char* xml, const int* size);
QUORIN_API int xml2struct_OrgCall(OrgCall* record, const char* xml);

QUORIN_API int struct2xml_OriginateRsp(const OriginateRsp* record, char* xml, const int* size);
QUORIN_API int xml2struct_OriginateRsp(OriginateRsp* record, const char* xml);

QUORIN_API int struct2xml_Password(const Password* record, char* xml, const int* size);
QUORIN_API int xml2struct_Password(Password* record, const char* xml);

QUORIN_API int struct2xml_PbxConf(const PbxConf* record, char* xml, const int* size);
QUORIN_API int xml2struct_PbxConf(PbxConf* record, const char* xml);

QUORIN_API int struct2xml_PbxPresence(const PbxPresence* record, char* xml, const int* size);
QUORIN_API int xml2struct_PbxPresence(PbxPresence* record, const char* xml);

QUORIN_API int struct2xml_PlaySound(const PlaySound* record, char* xml, const int* size);
QUORIN_API int xml2struct_PlaySound(PlaySound* record, const char* xml);

QUORIN_API int struct2xml_PresenceOtherdata(const PresenceOtherdata* record, char* xml,
                                            const int* size);
QUORIN_API int xml2struct_PresenceOtherdata(PresenceOtherdata* record, const char* xml);

QUORIN_API int struct2xml_PresenceStatus(const PresenceStatus* record, char* xml, const int* size);
QUORIN_API int xml2struct_PresenceStatus(PresenceStatus* record, const char* xml);

QUORIN_API int struct2xml_PrivacyLanguage(const PrivacyLanguage* record, char* xml,
                                          const int* size);
QUORIN_API int xml2struct_PrivacyLanguage(PrivacyLanguage* record, const char* xml);

QUORIN_API int struct2xml_PushToken(const PushToken* record, char* xml, const int* size);
QUORIN_API int xml2struct_PushToken(PushToken* record, const char* xml);

QUORIN_API int struct2xml_QcsDownload(const QcsDownload* record, char* xml, const int* size);
QUORIN_API int xml2struct_QcsDownload(QcsDownload* record, const char* xml);

QUORIN_API int struct2xml_QNVoiceMail(const QNVoiceMail* record, char* xml, const int* size);
QUORIN_API int xml2struct_QNVoiceMail(QNVoiceMail* record, const char* xml);

QUORIN_API int struct2xml_RecordCall(const RecordCall* record, char* xml, const int* size);
QUORIN_API int xml2struct_RecordCall(RecordCall* record, const char* xml);

QUORIN_API int struct2xml_Recording(const Recording* record, char* xml, const int* size);
QUORIN_API int xml2struct_Recording(Recording* record, const char* xml);

QUORIN_API int struct2xml_RingPriority(const RingPriority* record, char* xml, const int* size);
QUORIN_API int xml2struct_RingPriority(RingPriority* record, const char* xml);

QUORIN_API int struct2xml_RouteSummary(const RouteSummary* record, char* xml, const int* size);
QUORIN_API int xml2struct_RouteSummary(RouteSummary* record, const char* xml);

QUORIN_API int struct2xml_SearchRecord(const SearchRecord* record, char* xml, const int* size);
QUORIN_API int xml2struct_SearchRecord(SearchRecord* record, const char* xml);

QUORIN_API int struct2xml_SearchVoiceMail(const SearchVoiceMail* record, char* xml,
                                          const int* size);
QUORIN_API int xml2struct_SearchVoiceMail(SearchVoiceMail* record, const char* xml);

QUORIN_API int struct2xml_ServerInfo(const ServerInfo* record, char* xml, const int* size);
QUORIN_API int xml2struct_ServerInfo(ServerInfo* record, const char* xml);

QUORIN_API int struct2xml_SingleConfig(const SingleConfig* record, char* xml, const int* size);
QUORIN_API int xml2struct_SingleConfig(SingleConfig* record, const char* xml);

QUORIN_API int struct2xml_SipExtensionInfo(const SipExtensionInfo* record, char* xml,
                                           const int* size);
QUORIN_API int xml2struct_SipExtensionInfo(SipExtensionInfo* record, const char* xml);

QUORIN_API int struct2xml_TransferCall(const TransferCall* record, char* xml, const int* size);
QUORIN_API int xml2struct_TransferCall(TransferCall* record, const char* xml);

QUORIN_API int struct2xml_VoicemailStatus(const VoicemailStatus* record, char* xml,
                                          const int* size);
QUORIN_API int xml2struct_VoicemailStatus(VoicemailStatus* record, const char* xml);

QUORIN_END_DECLS

#endif
