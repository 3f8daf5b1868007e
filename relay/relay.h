// The cloud relay as the rest of the library sees it: the directory that says where a PBX is
// served, the two tasks that carry the host's SIP through the tunnel, and downloads by way of the
// relay. Any thread may call these, the host's event callback too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorin {

class StopSignal;

// Makes the key under which the relay answers us, unless the process has it already.
void init_tunnel_aeskey();

// Whether the build has the settings for the session's directory. Logs the one that is missing.
bool has_directory();

// Asks the directory about a PBX, for up to 5 s, and stores the answer in the session's relay
// block. Returns 1 when the directory refuses the PBX, -1 when it could not be asked, else 0. Only
// an answer that names a relay writes the block and `expire`, so look at `qcsip` after a 0.
// Raising `stop` breaks the request off.
int get_qcs_login_data(std::string_view pbxidentify, int& expire, const StopSignal* stop = nullptr);

// Starts whichever of the tunnel task and the SIP task is not running, and replaces a tunnel that
// leads to another PBX or relay than the session's. Returns 0, or -1 outside relay mode or while
// the relay's address is not known.
int init_qcs_pthread();

// Tells both tasks to end, wakes them, and forgets all calls. It does not wait for them, and they
// may be started again at once.
void exit_qcs_thread();

// Whether the tasks were started and not stopped since.
bool qcs_tasks_running();

// Makes the tunnel reconnect, or starts its task anew, unless the tunnel was lost or this was
// called within the last second. Returns 0, or -1 without a relay.
int close_qcs_tcp_connect();

// Does nothing while the tunnel is down.
void send_heartbeat_to_tunnelserver();

struct RelayDownload {
  std::string url;  // where we can fetch the file
  int tcpport;      // the relay's port to which the PBX is to deliver it
};

// Asks the relay to pass on a file of the PBX. Blocks for up to 10 s, or until `stop` is raised,
// and may raise an event. Nothing on any failure, or when the answer holds no address.
std::optional<RelayDownload> get_tcpdwonload_info(std::string_view file, int size,
                                                  const StopSignal* stop);

}  // namespace quorin
