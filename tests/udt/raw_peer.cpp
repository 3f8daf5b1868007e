#include "tests/udt/raw_peer.h"

#include <poll.h>

#include "runtime/platform.h"
#include "tests/udt/fixture.h"

namespace quorin::test {

std::string words(std::initializer_list<int64_t> values) {
  std::string bytes;
  for (const int64_t value : values) {
    for (const int shift : {24, 16, 8, 0}) bytes += static_cast<char>(value >> shift);
  }
  return bytes;
}

int32_t word_at(std::string_view datagram, size_t index) {
  uint32_t word = 0;
  for (const unsigned char byte : datagram.substr(std::min(index * 4, datagram.size()), 4)) {
    word = word << 8 | byte;
  }
  return static_cast<int32_t>(word);
}

std::string Hello::to(int destination) const {
  return words({0x80000000, 0, 0, destination}) +
         words({version, type, sequence, segment, window, kind, id, cookie, 0x0100007F, 0, 0, 0});
}

RawPeer::RawPeer() : socket_(open_socket(AF_INET, SOCK_DGRAM)) {
  const CIPAddress address = loopback(0);
  EXPECT_EQ(bind(socket_.get(), address.get(), address.length()), 0);
  port_ = CIPAddress::localAddressOf(socket_.get(), AF_INET)->port();
}

void RawPeer::send(std::string_view datagram) const {
  const CIPAddress to = loopback(target_);
  EXPECT_EQ(send_without_signal(socket_.get(), datagram, to.get(), to.length()),
            std::ssize(datagram));
}

std::string RawPeer::next(int limit_ms) {
  pollfd watched = {.fd = socket_.get(), .events = POLLIN};
  if (poll(&watched, 1, limit_ms) <= 0) return {};

  char buffer[4096];
  CIPAddress from;
  socklen_t from_size = from.length();
  const ssize_t size = recvfrom(socket_.get(), buffer, sizeof buffer, 0, from.get(), &from_size);
  target_ = from.port();
  return {buffer, static_cast<size_t>(std::max<ssize_t>(size, 0))};
}

std::string RawPeer::next_starting(int64_t first_word) {
  for (;;) {
    std::string datagram = next();
    if (datagram.empty()) return {};
    if (datagram.starts_with(words({first_word})) && word_at(datagram, 3) >= 0) return datagram;
  }
}

}  // namespace quorin::test
