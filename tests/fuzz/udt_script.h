// The inputs of the transport's targets: a script with one step on each line, a verb and numbers.
//
//   data SEQUENCE MESSAGE_WORD      a data packet
//   ack INFO WORD...                a control packet, and likewise for the other types
//   raw HEX                         a datagram as it stands
//
// A number is decimal, or hexadecimal behind "0x". A letter before it adds what no fuzzer could
// guess: p the peer's first sequence number, o the library's own, r the same as the start of a
// range of losses, and c the cookie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "udt/framing.h"

namespace quorin::fuzz {

inline CIPAddress loopback(int port) {
  return CIPAddress::parse("127.0.0.1", port, AF_INET).value();
}

struct Step {
  std::string_view verb;
  std::vector<std::string_view> arguments;
};

std::vector<Step> steps_of(std::string_view script, size_t limit);

// The far end of a link, which turns steps into datagrams.
struct ScriptedPeer {
  // 0 for an argument that is missing.
  int32_t number(const Step& step, size_t index) const;

  // Nothing for a step that sends none.
  std::optional<std::string> datagram(const Step& step) const;

  // What the data packet with that sequence number carries: the number, and filling.
  std::string payload(int32_t sequence) const;

  int32_t peer_seq = 0;
  int32_t own_seq = 0;
  int32_t cookie = 0;
  int32_t destination = 0;
  int payload_size = 48;
  Form form = Form::kPlain;
};

}  // namespace quorin::fuzz
