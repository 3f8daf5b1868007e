// A socket's options: their defaults, and the rules for setting them.
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include <quorin/udt_congestion.hpp>

#include "udt/common.h"
#include "udt/packet.h"

namespace quorin {

struct COptions {
  // How far the socket has come decides what may still change.
  enum class Stage { kNew, kOpened, kConnecting };

  // Both fail as the API does. Only stored options are known here.
  void set(UDTOpt option, const void* value, int length, Stage stage);
  void get(UDTOpt option, void* value, int& length) const;

  int usedSegmentSize() const { return std::min(segmentSize, kMaxSegmentSize); }
  int payloadSize() const { return usedSegmentSize() - kSegmentOverhead; }

  // The window that a handshake offers the peer.
  int offeredWindow() const { return std::min(receivePackets, flowWindow); }

  int segmentSize = 1564;
  bool sendBlocking = true;
  bool receiveBlocking = true;
  int flowWindow = 25600;
  int sendPackets = 8192;
  int receivePackets = 8192;
  struct linger lingering = {.l_onoff = 1, .l_linger = 180};
  int udpSendBytes = 65536;
  int udpReceiveBytes = 8192 * 1564;
  bool rendezvous = false;
  int sendTimeout = -1;
  int receiveTimeout = -1;
  bool reuseAddress = true;
  int64_t maxBandwidth = -1;
  std::shared_ptr<const CCCVirtualFactory> factory = std::make_shared<CCCFactory<CUDTCC>>();

 private:
  void setSize(UDTOpt option, int size);
  int packetSize() const { return segmentSize - kIpAndUdpHeaderSize; }
};

// Hands an option's value to the host, whose buffer need not be aligned.
template <class T>
void writeOption(const T& result, void* value, int& length) {
  constexpr int kSize = sizeof(T);  // NOLINT(bugprone-sizeof-expression): a pointer is one value.
  if (value == nullptr || length < kSize) throw udtError(CUDTException::EINVPARAM);
  std::memcpy(value, &result, kSize);
  length = kSize;
}

// For a result that the API gives as an int.
inline int saturate(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace quorin
