// What the XML reader and writer know of a record: a table of its members.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include <quorin/records.h>

// clang-format off
#define QUORIN_FOR_EACH_RECORD(X)                                                                  \
  X(AesKey) X(LoginData) X(ServerInfo) X(SipExtensionInfo) X(Password) X(PushToken) X(IMInfo)      \
  X(IMStatus) X(EventData) X(NotifyMessage) X(ExtStatus) X(ContactVersion) X(ExtContactSummary)    \
  X(ExtContactDetail) X(ExtensionVersion) X(RouteSummary) X(Call) X(DialCancel) X(CallCdr)         \
  X(OrgCall) X(OriginateRsp) X(RecordCall) X(TransferCall) X(HangupCall) X(RingPriority)           \
  X(FollowMeSetting) X(CallSetting) X(PbxConf) X(SingleConfig) X(FeatureCode) X(PbxPresence)       \
  X(PresenceStatus) X(PresenceOtherdata) X(Conference) X(InviteConfMembers) X(ConfOperation)       \
  X(ConfStatus) X(ConfStatusChange) X(QNVoiceMail) X(SearchVoiceMail) X(OperateVoiceMail)          \
  X(VoicemailStatus) X(Recording) X(SearchRecord) X(PlaySound) X(DownLoadParam) X(QcsDownload)     \
  X(ExtDetailHttp) X(DataUseHttp) X(AppDownloadUrl) X(PrivacyLanguage)
// clang-format on

namespace quorin {

enum class MemberKind { kText, kInt };

struct Member {
  std::string_view name;
  MemberKind kind;
  size_t offset;
  size_t width;  // in bytes; for a text, with its NUL
};

struct RecordType {
  std::string_view name;
  size_t size;
  std::span<const Member> members;  // in the order of the struct
};

// No table goes beyond these, which lets the reader work without allocating.
inline constexpr size_t kMaxMembers = 64;
inline constexpr size_t kMaxTextWidth = 1024;

// The table of T. Does not compile for anything but a record.
template <class T>
const RecordType& record_type() = delete;

#define QUORIN_DECLARE_TABLE(T) \
  template <>                   \
  const RecordType& record_type<T>();
QUORIN_FOR_EACH_RECORD(QUORIN_DECLARE_TABLE)
#undef QUORIN_DECLARE_TABLE

std::span<const RecordType* const> all_record_types();

}  // namespace quorin
