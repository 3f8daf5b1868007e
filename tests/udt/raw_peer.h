// The other end of a connection, played byte by byte. It shares no code with the transport.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/descriptor.h"

namespace quorin::test {

// Big-endian 32-bit words.
std::string words(std::initializer_list<int64_t> values);
int32_t word_at(std::string_view datagram, size_t index);

// The fields of a handshake that a test varies.
struct Hello {
  int32_t version = 4;
  int32_t type = 1;
  int32_t sequence = 1000;
  int32_t segment = 1564;
  int32_t window = 8192;
  int32_t kind = -1;
  int32_t id = 0x0A0B0C0D;
  int32_t cookie = 0;

  // As a plain datagram from 127.0.0.1.
  std::string to(int destination) const;
};

class RawPeer {
 public:
  RawPeer();

  int port() const { return port_; }

  // Until it is told, the peer sends to whoever it last heard from.
  void aim_at(int port) { target_ = port; }
  int target() const { return target_; }
  void send(std::string_view datagram) const;

  // The next datagram; empty when none comes.
  std::string next(int limit_ms = 20000);

  // The next plain datagram whose first word is this one.
  std::string next_starting(int64_t first_word);

 private:
  Descriptor socket_;
  int port_;
  int target_ = 0;
};

}  // namespace quorin::test
