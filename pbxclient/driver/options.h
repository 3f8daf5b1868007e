// The command line of the driver.
#pragma once

#include <bitset>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorin {

struct DriverOptions {
  std::string username;
  std::string password;
  std::string request;
  std::chrono::milliseconds spacing{10};  // after each request
  int count = 0;                          // of cycles; 0 for no limit
  std::string ip;
  int port = 0;
  std::string devicemark;
  std::string sn;                                 // the PBX's identity at the relay
  std::chrono::milliseconds loopinterval{10000};  // after each cycle
};

// Nothing for an option that is unknown or lacks its value, which is reported on standard error.
std::optional<DriverOptions> parse_commandline(int argc, char** argv);

// Indexed by request number, 1 to 10.
using RequestFlags = std::bitset<11>;

// Numbers between commas. Any other piece is ignored.
RequestFlags parse_request(std::string_view list);

}  // namespace quorin
