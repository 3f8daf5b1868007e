// Transport sockets on loopback, for tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <quorin/udt.hpp>

#include "tests/support/process.h"
#include "udt/address.h"
#include "udt/common.h"

namespace quorin::test {

// The last error's code if the call failed, else 0.
inline int error_of(int64_t result) {
  return result == -1 ? udt_getlasterror_code() : 0;
}

template <class T>
int set_option(int sock, UDTOpt option, T value) {
  return error_of(UDT::setsockopt(sock, 0, option, &value, sizeof value));
}

template <class T = int>
T option(int sock, UDTOpt which) {
  T value{};
  int size = sizeof value;  // NOLINT(bugprone-sizeof-expression)
  EXPECT_EQ(error_of(UDT::getsockopt(sock, 0, which, &value, &size)), 0);
  return value;
}

CIPAddress loopback(int port, int version = AF_INET);

// Both return the error's code, or 0.
int bind_to(int sock, int port, int version = AF_INET);
int connect_to(int sock, int port, int version = AF_INET);

int port_of(int sock);

// Binds the socket to a free port and listens there. Returns the port.
int listen_on(int sock, int version = AF_INET);

CPerfMon statistics(int sock);

// Bytes in which a misplaced piece shows.
std::string noise(size_t size, unsigned seed = 1);

void send_all(int sock, std::string_view bytes, int mark = 0);

// Fewer than `size` bytes if the connection fails.
std::string receive(int sock, size_t size);
std::string receive_message(int sock, int capacity = 1 << 16);

// Runs the transport for the length of a test.
class Transport : public testing::Test {
 protected:
  Transport() { udt_startup(); }
  ~Transport() override;

  // Changes the intervals, which is safe only while no thread of the transport runs.
  static void restart_with(const UdtTiming& timing);

  // Makes `listener` and `caller`, whose options a test may then set.
  void make_sockets(int type = SOCK_STREAM, int version = AF_INET);

  // Connects `caller` to `listener`, or to a port that leads there, and sets `accepted`.
  void connect_sockets(int via_port = 0);

  void connect_pair(int type = SOCK_STREAM) {
    make_sockets(type);
    connect_sockets();
  }

  int family = AF_INET;
  int listener = -1;
  int port = 0;
  int caller = -1;
  int accepted = -1;
};

}  // namespace quorin::test
