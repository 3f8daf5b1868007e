#include "udt/options.h"

#include <cerrno>

namespace quorin {
namespace {

constexpr int kSmallestWindow = 32;

template <class T>
T readOption(const void* value, int length) {
  T result;
  if (value == nullptr || length < static_cast<int>(sizeof result)) {
    throw udtError(CUDTException::EINVPARAM);
  }
  std::memcpy(&result, value, sizeof result);
  return result;
}

// As a byte: not every value that a host may pass is a valid bool.
bool readFlag(const void* value, int length) {
  return readOption<unsigned char>(value, length) != 0;
}

void checkStage(UDTOpt option, COptions::Stage stage) {
  switch (option) {
    case UDTOPT_SEGMENT_SIZE:
    case UDTOPT_SEND_BUFFER:
    case UDTOPT_RECV_BUFFER:
    case UDTOPT_UDP_SEND_BUFFER:
    case UDTOPT_UDP_RECV_BUFFER:
    case UDTOPT_REUSE_ADDRESS:
      if (stage != COptions::Stage::kNew) throw udtError(CUDTException::EBOUNDSOCK);
      break;
    case UDTOPT_CONGESTION_CONTROL:
    case UDTOPT_RENDEZVOUS:
      if (stage == COptions::Stage::kConnecting) throw udtError(CUDTException::EBOUNDSOCK);
      break;
    case UDTOPT_FLOW_WINDOW:
      if (stage == COptions::Stage::kConnecting) throw udtError(CUDTException::ECONNSOCK);
      break;
    default:
      break;
  }
}

std::shared_ptr<const CCCVirtualFactory> cloneFactory(const void* value) {
  CCCVirtualFactory* clone =
      value != nullptr ? static_cast<const CCCVirtualFactory*>(value)->clone() : nullptr;
  if (clone == nullptr) throw udtError(CUDTException::EINVPARAM);
  return std::shared_ptr<const CCCVirtualFactory>(clone);
}

}  // namespace

void COptions::set(UDTOpt option, const void* value, int length, Stage stage) {
  checkStage(option, stage);
  switch (option) {
    case UDTOPT_SEGMENT_SIZE:
    case UDTOPT_FLOW_WINDOW:
    case UDTOPT_SEND_BUFFER:
    case UDTOPT_RECV_BUFFER:
    case UDTOPT_UDP_SEND_BUFFER:
    case UDTOPT_UDP_RECV_BUFFER:
      setSize(option, readOption<int>(value, length));
      break;
    case UDTOPT_SEND_BLOCKING:
      sendBlocking = readFlag(value, length);
      break;
    case UDTOPT_RECV_BLOCKING:
      receiveBlocking = readFlag(value, length);
      break;
    case UDTOPT_CONGESTION_CONTROL:
      factory = cloneFactory(value);
      break;
    case UDTOPT_LINGER:
      lingering = readOption<struct linger>(value, length);
      break;
    case UDTOPT_RENDEZVOUS:
      rendezvous = readFlag(value, length);
      break;
    case UDTOPT_SEND_TIMEOUT:
      sendTimeout = readOption<int>(value, length);
      break;
    case UDTOPT_RECV_TIMEOUT:
      receiveTimeout = readOption<int>(value, length);
      break;
    case UDTOPT_REUSE_ADDRESS:
      reuseAddress = readFlag(value, length);
      break;
    case UDTOPT_MAX_BANDWIDTH:
      maxBandwidth = readOption<int64_t>(value, length);
      break;
    default:
      throw udtError(CUDTException::EINVOP);
  }
}

void COptions::setSize(UDTOpt option, int size) {
  switch (option) {
    case UDTOPT_SEGMENT_SIZE:
      if (size <= 75) throw udtError(CUDTException::EINVPARAM);
      segmentSize = std::min({size, udpSendBytes, udpReceiveBytes});
      break;
    case UDTOPT_FLOW_WINDOW:
      if (size < 1) throw udtError(CUDTException::EINVPARAM, errno);
      flowWindow = std::max(size, kSmallestWindow);
      break;
    case UDTOPT_SEND_BUFFER:
      if (size < 1) throw udtError(CUDTException::EINVPARAM);
      sendPackets = std::max(size / packetSize(), 1);
      break;
    case UDTOPT_RECV_BUFFER:
      if (size < 1) throw udtError(CUDTException::EINVPARAM);
      receivePackets = std::clamp(size / packetSize(), kSmallestWindow, flowWindow);
      break;
    case UDTOPT_UDP_SEND_BUFFER:
      udpSendBytes = std::max(size, segmentSize);
      break;
    default:
      udpReceiveBytes = std::max(size, segmentSize);
      break;
  }
}

void COptions::get(UDTOpt option, void* value, int& length) const {
  switch (option) {
    case UDTOPT_SEGMENT_SIZE:
      return writeOption(segmentSize, value, length);
    case UDTOPT_SEND_BLOCKING:
      return writeOption(sendBlocking, value, length);
    case UDTOPT_RECV_BLOCKING:
      return writeOption(receiveBlocking, value, length);
    case UDTOPT_FLOW_WINDOW:
      return writeOption(flowWindow, value, length);
    case UDTOPT_SEND_BUFFER:
      return writeOption(saturate(int64_t{sendPackets} * packetSize()), value, length);
    case UDTOPT_RECV_BUFFER:
      return writeOption(saturate(int64_t{receivePackets} * packetSize()), value, length);
    case UDTOPT_LINGER:
      return writeOption(lingering, value, length);
    case UDTOPT_UDP_SEND_BUFFER:
      return writeOption(udpSendBytes, value, length);
    case UDTOPT_UDP_RECV_BUFFER:
      return writeOption(udpReceiveBytes, value, length);
    case UDTOPT_RENDEZVOUS:
      return writeOption(rendezvous, value, length);
    case UDTOPT_SEND_TIMEOUT:
      return writeOption(sendTimeout, value, length);
    case UDTOPT_RECV_TIMEOUT:
      return writeOption(receiveTimeout, value, length);
    case UDTOPT_REUSE_ADDRESS:
      return writeOption(reuseAddress, value, length);
    case UDTOPT_MAX_BANDWIDTH:
      return writeOption(maxBandwidth, value, length);
    default:
      throw udtError(CUDTException::EINVOP);
  }
}

}  // namespace quorin
