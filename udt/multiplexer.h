#pragma once

#include <optional>

#include "udt/channel.h"
#include "udt/options.h"
#include "udt/receive_queue.h"
#include "udt/send_queue.h"
#include "udt/timer.h"

namespace quorin {

// One UDP port with its two workers, shared by the sockets that use that port.
//
// Its sockets own it and its queues own them. The manager breaks that circle with close() when the
// last of them has gone; the memory goes when the last call that was still under way returns.
struct CMultiplexer {
  // Takes `udpSocket` over if there is one, and binds to `local` otherwise.
  CMultiplexer(int creatorID, const COptions& options, const CLinkTexts& texts,
               const CIPAddress& local, std::optional<int> udpSocket)
      : id(creatorID),
        segmentSize(options.segmentSize),
        reusable(options.reuseAddress),
        channel(local.version(), texts),
        sendQueue(channel, timer),
        receiveQueue(channel, options.payloadSize()) {
    channel.setSndBufSize(options.udpSendBytes);
    channel.setRcvBufSize(options.udpReceiveBytes);
    udpSocket ? channel.open(Descriptor(*udpSocket)) : channel.open(local);
    sendQueue.init();
    receiveQueue.init();
  }

  bool canBeSharedBy(const COptions& options, const CIPAddress& local) const {
    const CIPAddress& own = channel.getSockAddr();
    return reusable && options.reuseAddress && segmentSize == options.segmentSize &&
           own.version() == local.version() && own.port() == local.port();
  }

  // Joins the workers, so the caller must hold no lock that they take.
  void close() {
    sendQueue.stop();
    receiveQueue.stop();
    channel.close();
  }

  const int id;
  const int segmentSize;
  const bool reusable;
  int users = 0;  // Under the manager's control lock.

  CChannel channel;
  CTimer timer;
  CSndQueue sendQueue;
  CRcvQueue receiveQueue;
};

}  // namespace quorin
