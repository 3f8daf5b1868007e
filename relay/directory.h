// The relay's HTTPS directory, which says where a PBX is served.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "relay/waiting.h"
#include "runtime/settings.h"
#include "session/session.h"

namespace quorin {

struct Directory {
  std::string_view url = settings::kRelayUrl;
  std::string_view test_url = settings::kRelayTestUrl;
  std::string_view signing_text = settings::kRelaySigningText;
};

struct DirectoryQuestion {
  std::string_view sn;
  std::string_view uuid;
  std::string_view nonce;
  int64_t timestamp;
};

// The signed body of a request; nothing when it would be too long.
std::optional<std::string> pbxapp_get_qcs_url_jsondata(const DirectoryQuestion& question,
                                                       std::string_view signing_text);

// Adds a piece to the reply, unless that would then be longer than any real one.
bool write_data(std::string_view chunk, std::string& reply);

// One request, to the directory that the session chooses. Logs why there is no reply.
std::optional<std::string> ask_directory(const Directory& directory, std::string_view pbxidentify,
                                         const StopSignal* stop);

// Takes a reply into the block. The result and `expire` are as for get_qcs_login_data().
int read_directory_reply(std::string_view reply, RelayBlock& relay, int& expire);

// get_qcs_login_data() for the tunnel task, which neither holds up a stop nor brings back what a
// logout or another login has replaced meanwhile. Returns whether the relay service has expired.
bool refresh_login_data(std::string_view pbxidentify, const StopSignal& stop);

}  // namespace quorin
