// The local UDP port at which the host's SIP stack finds its PBX in relay mode.
#pragma once

#include <string_view>

#include "relay/task.h"

namespace quorin {

// The SIP task: owns the port, and sends what arrives there into the tunnel.
void qcs_recv_from_pjsip_thread(const Admission& task);

// The other direction, on the tunnel task. The first SDP of a call blocks it while the relay is
// asked for ports. Returns whether the message was sent.
bool send_data_to_pjsip(std::string_view cipher, std::string_view sipaeskey,
                        const StopSignal& stop);

}  // namespace quorin
