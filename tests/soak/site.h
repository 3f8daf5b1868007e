// All that lies beyond the device: the lossy link, the relay, the PBX and its SIP port.
//
//   host ──────────────> link ──> PBX
//     └────> relay ──────┘
//              └─────> SIP port
//
// It runs in a child process, so that whatever grows in ours is the library's.
#pragma once

#include <sys/types.h>

#include "runtime/descriptor.h"

namespace quorin::soak {

// The PBX builds each answer from the number in its request, and delays it by up to 60 ms, so that
// answers overtake each other:
//   GET_SINGLECONF      the name comes back as the value
//   GET_EXT_VERSION     kListLength records with that version, which fill several datagrams
//   OPERATE_VOICEMAIL   the message id comes back as the status
// GET_IM_INFO is answered only when its caller has given up. Notifications about an extension's
// state count up in `presenceid`.
inline constexpr int kListLength = 40;

enum class Order : char {
  kStopPbx,   // it says goodbye
  kCrashPbx,  // it says nothing
  kStartPbx,
  kIgnoreHeartbeats,  // until the next login
  kStopRelay,
  kStartRelay,
  kForgetAddresses,  // as when the device gets a new one: no old connection is heard again
  kHush,             // no notifications
  kNotify,
};

class Site {
 public:
  // Forks, so it comes before the first thread.
  explicit Site(unsigned seed);

  // Where the PBX is reached directly. At the relay it has its serial number.
  int port() const { return port_; }

  // Returns when it is carried out.
  void order(Order order) const;

  // Prints what the site saw. Fails the run if the site has a complaint.
  void close();

 private:
  Descriptor channel_;
  pid_t child_ = 0;
  int port_ = 0;
};

}  // namespace quorin::soak
