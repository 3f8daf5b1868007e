#include "tests/udt/fixture.h"

#include <random>

#include "udt/manager.h"

namespace quorin::test {

CIPAddress loopback(int port, int version) {
  return *CIPAddress::parse(version == AF_INET ? "127.0.0.1" : "::1", port, version);
}

int bind_to(int sock, int port, int version) {
  const CIPAddress address = loopback(port, version);
  return error_of(udt_bind(sock, address.get(), address.length()));
}

int connect_to(int sock, int port, int version) {
  const CIPAddress address = loopback(port, version);
  return error_of(udt_connect(sock, address.get(), address.length()));
}

int port_of(int sock) {
  // The port lies at the same place in both kinds of address.
  CIPAddress address(AF_INET6);
  int size = static_cast<int>(address.length());
  EXPECT_EQ(error_of(udt_getsockname(sock, address.get(), &size)), 0);
  return address.port();
}

int listen_on(int sock, int version) {
  EXPECT_EQ(bind_to(sock, 0, version), 0);
  EXPECT_EQ(error_of(udt_listen(sock, 16)), 0);
  return port_of(sock);
}

CPerfMon statistics(int sock) {
  CPerfMon perf = {};
  EXPECT_EQ(error_of(udt_perfmon(sock, &perf, 0)), 0);
  return perf;
}

std::string noise(size_t size, unsigned seed) {
  std::minstd_rand random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() >> 8);
  return bytes;
}

void send_all(int sock, std::string_view bytes, int mark) {
  while (!bytes.empty()) {
    const int taken = udt_send(sock, bytes.data(), static_cast<int>(bytes.size()), 0, mark);
    ASSERT_GT(taken, 0) << udt_getlasterror_desc();
    bytes.remove_prefix(taken);
  }
}

std::string receive(int sock, size_t size) {
  std::string bytes(size, '\0');
  size_t total = 0;
  while (total < size) {
    const int count = udt_recv(sock, &bytes[total], static_cast<int>(size - total), 0);
    if (count <= 0) break;
    total += count;
  }
  bytes.resize(total);
  return bytes;
}

std::string receive_message(int sock, int capacity) {
  std::string bytes(capacity, '\0');
  bytes.resize(std::max(udt_recvmsg(sock, bytes.data(), capacity), 0));
  return bytes;
}

Transport::~Transport() {
  udt_cleanup();
  udt_timing = {};
  CUDTUnited::instance().cache().clear();
}

void Transport::restart_with(const UdtTiming& timing) {
  udt_cleanup();
  udt_timing = timing;
  udt_startup();
}

void Transport::make_sockets(int type, int version) {
  family = version;
  listener = udt_socket(family, type, 0);
  caller = udt_socket(family, type, 0);
}

void Transport::connect_sockets(int via_port) {
  if (port == 0) port = listen_on(listener, family);
  ASSERT_EQ(connect_to(caller, via_port != 0 ? via_port : port, family), 0);
  accepted = udt_accept(listener, nullptr, nullptr);
  ASSERT_GT(accepted, 0);
}

}  // namespace quorin::test
