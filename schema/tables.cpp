#include "schema/tables.h"

#include <type_traits>

namespace quorin {
namespace {

template <class Field>
constexpr Member describe(std::string_view name, size_t offset) {
  if constexpr (std::is_same_v<Field, int>) {
    return {name, MemberKind::kInt, offset, sizeof(int)};
  } else {
    static_assert(std::is_same_v<Field, char[sizeof(Field)]> && sizeof(Field) <= kMaxTextWidth);
    return {name, MemberKind::kText, offset, sizeof(Field)};
  }
}

// Whether the members are in the struct's order and leave out nothing but padding.
template <class T>
constexpr bool covers(std::span<const Member> members) {
  size_t accounted = std::is_same_v<T, EventData> ? sizeof(EventData::data) : 0;
  size_t end = 0;
  for (const Member& member : members) {
    if (member.offset < end) return false;
    end = member.offset + member.width;
    accounted += member.width;
  }
  return sizeof(T) - accounted < alignof(T);
}

}  // namespace

// A table gives only names. Kinds, widths and places come from the struct, and a table that has
// fallen behind its struct does not compile.
#define M(name) describe<decltype(Record::name)>(#name, offsetof(Record, name))
#define TABLE(T, ...)                                                         \
  template <>                                                                 \
  const RecordType& record_type<T>() {                                        \
    using Record = T;                                                         \
    static constexpr Member kMembers[] = {__VA_ARGS__};                       \
    static_assert(std::size(kMembers) <= kMaxMembers && covers<T>(kMembers)); \
    static constexpr RecordType kType{#T, sizeof(T), kMembers};               \
    return kType;                                                             \
  }

// Login
TABLE(AesKey, M(key))
TABLE(LoginData, M(username), M(password), M(useragent), M(tokenid), M(appversion), M(devicemark),
      M(aeskey), M(loginkey), M(logincode), M(logintype), M(pushmode), M(token2id), M(push2mode),
      M(sdkversion), M(loginmethod), M(qcslogin))
TABLE(ServerInfo, M(os), M(sn), M(version), M(srvaeskey), M(recordcode), M(username),
      M(registername), M(transport), M(srtp), M(sipport), M(sippasswd), M(serverip),
      M(sipmappingport), M(timezone), M(resetappdata), M(md5password), M(defpassword), M(firebase),
      M(sipencryptpass), M(appkeepalive), M(enabledst), M(vmtoextension), M(enbvmtoextension),
      M(supportpresence), M(supportlinkedid), M(supportpclient), M(showprivacypolicy), M(supportim),
      M(imid), M(imtoken), M(imappkey), M(imtype), M(imstatus), M(imrevoketime),
      M(daylightsavingtime), M(imfilesize), M(lastcdrid), M(qcslogin), M(registerip),
      M(registerport), M(qcssipport), M(qcsctlport), M(pclogin), M(supportfun), M(hbsn),
      M(apiversion), M(ossphotourl), M(servertype), M(serverversion), M(realipaddr))
TABLE(SipExtensionInfo, M(name), M(registername), M(transport), M(srtp), M(password), M(port),
      M(sipmappingport), M(serverip))
TABLE(Password, M(oldpwd), M(newpwd))
TABLE(PushToken, M(pushmode), M(tokenid), M(push2mode), M(token2id))
TABLE(IMInfo, M(imid), M(imtoken), M(imappkey), M(imtype), M(imstatus), M(imrevoketime),
      M(imfilesize), M(immembernum))
TABLE(IMStatus, M(status))

// Events
TABLE(EventData, M(eventid), M(len), M(contactversion), M(totalnotify), M(curnotify))
TABLE(NotifyMessage, M(notifytype), M(context))

// Extensions and contacts
TABLE(ExtStatus, M(extension), M(status), M(presenceid))
TABLE(ContactVersion, M(version))
TABLE(ExtContactSummary, M(extension), M(modifyid))
TABLE(ExtContactDetail, M(extension), M(username), M(email), M(mobile), M(wechatid), M(photoaddr),
      M(modifyid), M(isdelete), M(enableext), M(presenceid), M(stateinfo), M(imid), M(callerid),
      M(photoversion), M(ossphotoaddr))
TABLE(ExtensionVersion, M(extension), M(version), M(photoaddr), M(ossphotoaddr))
TABLE(RouteSummary, M(routename), M(prefix))

// Calls
TABLE(Call, M(status), M(number), M(callflag))
TABLE(DialCancel, M(dialexten), M(callerid), M(misscall), M(linkedid), M(starttimestamp),
      M(deletecdr))
TABLE(CallCdr, M(accountcode), M(srcnum), M(dstnum), M(srcchannel), M(dstchannel), M(starttime),
      M(answertime), M(endtime), M(duration), M(billableseconds), M(disposition), M(userfield),
      M(clid), M(confcall), M(linkedid), M(prefix))
TABLE(OrgCall, M(callee), M(prefix))
TABLE(OriginateRsp, M(actionid), M(success))
TABLE(RecordCall, M(callee))
TABLE(TransferCall, M(callee), M(prefix))
TABLE(HangupCall, M(callee), M(hangupend))

// Settings and presence
TABLE(RingPriority, M(ringingpriority), M(firstringtimeout))
TABLE(FollowMeSetting, M(mobile), M(mobileprefix), M(alwaysforward), M(atransferto),
      M(atransferext), M(atransferprefix), M(atransfernum), M(busyforward), M(btransferto),
      M(btransferext), M(btransferprefix), M(btransfernum), M(noanswerforward), M(ntransferto),
      M(ntransferext), M(ntransferprefix), M(ntransfernum))
TABLE(CallSetting, M(callwaiting), M(dnd), M(busycallback), M(ringtimeout))
TABLE(PbxConf, M(callwaiting), M(dnd), M(ringtimeout), M(mobile), M(mobileprefix), M(alwaysforward),
      M(atransferto), M(atransferext), M(atransferprefix), M(atransfernum), M(busyforward),
      M(btransferto), M(btransferext), M(btransferprefix), M(btransfernum), M(noanswerforward),
      M(ntransferto), M(ntransferext), M(ntransferprefix), M(ntransfernum), M(ringingpriority))
TABLE(SingleConfig, M(confname), M(confvalue), M(c2value))
TABLE(FeatureCode, M(recordcode), M(vmtoextension), M(enbvmtoextension))
TABLE(PbxPresence, M(extid), M(currentid), M(presenceid), M(stateinfo), M(alwaysforward),
      M(atransferto), M(atransfernum), M(atransferext), M(atransferprefix), M(atransferqueue),
      M(atransferringgroup), M(atransferivr), M(noanswerforward), M(ntransferto), M(ntransfernum),
      M(ntransferext), M(ntransferprefix), M(ntransferqueue), M(ntransferringgroup),
      M(ntransferivr), M(busyforward), M(btransferto), M(btransfernum), M(btransferext),
      M(btransferprefix), M(btransferqueue), M(btransferringgroup), M(btransferivr), M(dnd),
      M(ringingpriority1), M(ringingpriority2), M(extension))
TABLE(PresenceStatus, M(extension), M(presenceid), M(stateinfo))
TABLE(PresenceOtherdata, M(type), M(number), M(name))

// Conferences
TABLE(Conference, M(id), M(name), M(host), M(members), M(datetime), M(notify))
TABLE(InviteConfMembers, M(confid), M(members), M(maxcount))
TABLE(ConfOperation, M(confid), M(member), M(operation))
TABLE(ConfStatus, M(allconfid))
TABLE(ConfStatusChange, M(confid), M(extension), M(status))

// Voicemail and recordings
TABLE(QNVoiceMail, M(msgid), M(datetime), M(mailboxuser), M(callerid), M(callername), M(duration),
      M(filename), M(isread), M(filesize), M(filemd5sum))
TABLE(SearchVoiceMail, M(starttime), M(status))
TABLE(OperateVoiceMail, M(operate), M(msgid))
TABLE(VoicemailStatus, M(status), M(mailboxuser), M(msgid), M(unreadcount), M(filename),
      M(callerid), M(callername))
TABLE(Recording, M(time), M(callernum), M(callername), M(duration), M(filename), M(filesize),
      M(filemd5sum), M(timestamp))
TABLE(SearchRecord, M(appcount), M(starttime), M(endtime), M(caller))
TABLE(PlaySound, M(type), M(filepath))

// Downloads
TABLE(DownLoadParam, M(id), M(type), M(filepath), M(httpkey), M(sbcmark))
TABLE(QcsDownload, M(filepath), M(type), M(ip), M(port), M(cursize), M(endsize))
TABLE(ExtDetailHttp, M(type), M(ip), M(port), M(version))
TABLE(DataUseHttp, M(code), M(text), M(url), M(md5sum), M(encode), M(key))
TABLE(AppDownloadUrl, M(url))
TABLE(PrivacyLanguage, M(language))

std::span<const RecordType* const> all_record_types() {
#define TABLE_OF(T) &record_type<T>(),
  static const RecordType* const kTypes[] = {QUORIN_FOR_EACH_RECORD(TABLE_OF)};
  return kTypes;
}

}  // namespace quorin
