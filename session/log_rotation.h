#pragma once

namespace quorin {

// Moves the library's log, and that of the host's SIP stack, aside once it is above 10 MiB.
void pbxapp_check_log_limit();

}  // namespace quorin
