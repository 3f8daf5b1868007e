#include "udt/common.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "runtime/platform.h"
#include "udt/timer.h"

namespace quorin {
namespace {

struct ErrorText {
  int code;
  const char* text;
};

constexpr const char* kMajorTexts[] = {
    "Success",
    "Connection setup failure",
    "",
    "System resource failure",
    "File system failure",
    "Operation not supported",
    "Non-blocking call failure",
    "The peer side has signalled an error",
};

constexpr ErrorText kMinorTexts[] = {
    {1001, ": connection time out"},
    {1002, ": connection rejected"},
    {1003, ": unable to create/configure UDP socket"},
    {1004, ": abort for security reasons"},
    {2001, "Connection was broken"},
    {2002, "Connection does not exist"},
    {3001, ": unable to create new threads"},
    {3002, ": unable to allocate buffers"},
    {4001, ": cannot seek read position"},
    {4002, ": failure in read"},
    {4003, ": cannot seek write position"},
    {4004, ": failure in write"},
    {5001, ": Cannot do this operation on a BOUND socket"},
    {5002, ": Cannot do this operation on a CONNECTED socket"},
    {5003, ": Bad parameters"},
    {5004, ": Invalid socket ID"},
    {5005, ": Cannot do this operation on an UNBOUND socket"},
    {5006, ": Socket is not in listening state"},
    {5007, ": Listen/accept is not supported in rendezous connection setup"},
    {5008, ": Cannot call connect on UNBOUND socket in rendezvous connection setup"},
    {5009, ": This operation is not supported in SOCK_STREAM mode"},
    {5010, ": This operation is not supported in SOCK_DGRAM mode"},
    {5011, ": Another socket is already listening on the same port"},
    {5012, ": Message is too large to send (it must be less than the UDT send buffer size)"},
    {5013, ": Invalid epoll ID"},
    {6001, ": no buffer available for sending"},
    {6002, ": no data available for reading"},
};

const char* majorText(int code) {
  return code >= 0 && code < std::ssize(kMajorTexts) ? kMajorTexts[code] : "Unknown error";
}

const char* minorText(int majorCode, int minorCode) {
  for (const ErrorText& entry : kMinorTexts) {
    if (entry.code / 1000 == majorCode && entry.code % 1000 == minorCode) return entry.text;
  }
  return "";
}

// Empty when even the text can't be allocated, which is likely just when it reports that.
std::string systemText(int number) noexcept try {
  return ": " + std::generic_category().message(number);
} catch (...) {
  return {};
}

}  // namespace

int32_t random31() {
  std::array<unsigned char, 4> bytes{};
  const uint64_t value =
      secure_random(bytes) ? std::bit_cast<uint32_t>(bytes) : std::mt19937_64(CTimer::getTime())();
  return static_cast<int32_t>(value & 0x7FFFFFFF);
}

}  // namespace quorin

CUDTException::CUDTException(int major, int minor, int err) noexcept
    : m_iMajorCode(major), m_iMinorCode(minor), m_iSystemError(err == -1 ? errno : err) {}

CUDTException::CUDTException(const CUDTException& other) noexcept = default;
CUDTException& CUDTException::operator=(const CUDTException& other) noexcept = default;
CUDTException::~CUDTException() = default;

const char* CUDTException::getErrorMessage() {
  const bool hasReason = m_iMajorCode != 0 && m_iSystemError > 0;
  std::snprintf(m_acText, sizeof m_acText, "%s%s%s.", quorin::majorText(m_iMajorCode),
                quorin::minorText(m_iMajorCode, m_iMinorCode),
                hasReason ? quorin::systemText(m_iSystemError).c_str() : "");
  return m_acText;
}

int CUDTException::getErrorCode() const {
  return m_iMajorCode < 0 ? EUNKNOWN : m_iMajorCode * 1000 + m_iMinorCode;
}

void CUDTException::clear() {
  m_iMajorCode = 0;
  m_iMinorCode = 0;
  m_iSystemError = 0;
}
