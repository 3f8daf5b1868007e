// Options, errors, readiness and statistics, as the API presents them.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <thread>

#include "runtime/platform.h"
#include "tests/udt/fixture.h"

namespace quorin::test {
namespace {

using testing::ElementsAre;
using Api = Transport;

TEST_F(Api, SizeOptionsAreRoundedOrRefused) {
  const struct {
    UDTOpt option;
    int value, error, stored;
  } cases[] = {
      {UDTOPT_SEGMENT_SIZE, 75, 5003, 1564},    {UDTOPT_SEGMENT_SIZE, 76, 0, 76},
      {UDTOPT_SEGMENT_SIZE, 100000, 0, 65536},  {UDTOPT_FLOW_WINDOW, 0, 5003, 25600},
      {UDTOPT_FLOW_WINDOW, 20, 0, 32},          {UDTOPT_SEND_BUFFER, 0, 5003, 8192 * 1536},
      {UDTOPT_SEND_BUFFER, 1, 0, 1536},         {UDTOPT_SEND_BUFFER, 5000, 0, 3 * 1536},
      {UDTOPT_RECV_BUFFER, 1000, 0, 32 * 1536}, {UDTOPT_RECV_BUFFER, 100000000, 0, 25600 * 1536},
      {UDTOPT_UDP_SEND_BUFFER, 10, 0, 1564},    {UDTOPT_UDP_RECV_BUFFER, 30000, 0, 30000},
      {UDTOPT_STATE, 5, 5000, UDTSOCK_INIT},
  };
  for (const auto& c : cases) {
    const int sock = udt_socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(set_option(sock, c.option, c.value), c.error) << c.option << " " << c.value;
    EXPECT_EQ(option(sock, c.option), c.stored) << c.option << " " << c.value;
  }
}

TEST_F(Api, OptionsFreezeWithTheStageAndStayWithinTheHostsBuffer) {
  make_sockets();
  const int on = 256;
  set_option(listener, UDTOPT_SEND_BLOCKING, false);
  EXPECT_EQ(udt_setsockopt(listener, 0, UDTOPT_SEND_BLOCKING, &on, sizeof on), 0);
  EXPECT_EQ(set_option(listener, UDTOPT_RECV_TIMEOUT, 7), 0);
  EXPECT_EQ(set_option(listener, UDTOPT_MAX_BANDWIDTH, 1), 5003);
  EXPECT_EQ(set_option(listener, static_cast<UDTOpt>(10), 1), 5000);
  int small = 0;
  int size = sizeof small;
  EXPECT_EQ(error_of(udt_getsockopt(listener, 0, UDTOPT_LINGER, &small, &size)), 5003);
  connect_sockets();

  EXPECT_EQ(set_option(listener, UDTOPT_SEND_BUFFER, 5000), 5001);
  EXPECT_EQ(set_option(listener, UDTOPT_FLOW_WINDOW, 100), 0);
  EXPECT_EQ(set_option(caller, UDTOPT_FLOW_WINDOW, 100), 5002);
  EXPECT_EQ(set_option(caller, UDTOPT_RENDEZVOUS, true), 5001);
  EXPECT_TRUE(option<bool>(accepted, UDTOPT_SEND_BLOCKING));
  EXPECT_EQ(option(accepted, UDTOPT_RECV_TIMEOUT), 7);

  EXPECT_EQ(set_option(caller, UDTOPT_MAX_BANDWIDTH, int64_t{1564 * 100}), 0);
  EXPECT_TRUE(eventually([&] { return statistics(caller).send_period_us == 10000; }));
}

TEST_F(Api, CallsInTheWrongStateFailWithTheirCodes) {
  char byte = 0;
  CIPAddress address;
  int size = static_cast<int>(address.length());
  EXPECT_EQ(error_of(udt_socket(AF_INET, 0, 0)), 5003);
  make_sockets();
  EXPECT_EQ(caller, listener - 1);
  EXPECT_EQ(error_of(udt_listen(caller, 1)), 5005);
  EXPECT_EQ(error_of(udt_accept(caller, nullptr, nullptr)), 5006);
  EXPECT_EQ(error_of(udt_recv(caller, &byte, 1, 0)), 2002);
  EXPECT_EQ(error_of(udt_getsockname(caller, address.get(), &size)), 2002);
  EXPECT_EQ(error_of(udt_bind(caller, address.get(), 28)), 5003);
  EXPECT_EQ(error_of(udt_bind2(caller, -1)), 5003);

  connect_sockets();
  EXPECT_EQ(bind_to(listener, 0), 5000);
  EXPECT_EQ(connect_to(listener, port), 5002);
  EXPECT_EQ(error_of(udt_sendmsg(caller, "x", 1, -1, 0)), 5009);
  EXPECT_EQ(error_of(udt_send(caller, nullptr, 1, 0, 0)), 5003);
  EXPECT_EQ(udt_send(caller, "x", -1, 0, 0), 0);
  set_option(caller, UDTOPT_RECV_TIMEOUT, 1);
  EXPECT_EQ(error_of(udt_recv(caller, &byte, 1, 0)), 6003);
  set_option(caller, UDTOPT_RECV_BLOCKING, false);
  EXPECT_EQ(error_of(udt_recv(caller, &byte, 1, 0)), 6002);
  EXPECT_EQ(udt_getpeername(caller, address.get(), &size), 0);
  EXPECT_TRUE(address.ipcmp(loopback(port)));

  EXPECT_EQ(udt_close(caller), 0);
  EXPECT_EQ(udt_close(caller), 0);
  EXPECT_EQ(error_of(UDT::close(caller)), 5004);

  port = 0;
  make_sockets(SOCK_DGRAM);
  set_option(caller, UDTOPT_SEND_BUFFER, 1);
  connect_sockets();
  EXPECT_EQ(error_of(udt_send(caller, "x", 1, 0, 0)), 5010);
  EXPECT_EQ(error_of(udt_sendmsg(caller, noise(1457).data(), 1457, -1, 0)), 5012);
}

TEST_F(Api, AddressIsCutToTheRoomGivenAndItsWholeLengthReported) {
  make_sockets(SOCK_STREAM, AF_INET6);
  port = listen_on(listener, AF_INET6);
  ASSERT_EQ(connect_to(caller, port, AF_INET6), 0);
  const int own_port = port_of(caller);

  // An IPv6 address has 28 bytes; the room told is 16, or none.
  const struct {
    const char* call;
    std::function<int(sockaddr*, int*)> copy;
    int room, port;
  } cases[] = {
      {"accept",
       [&](sockaddr* to, int* size) { return udt_accept(listener, to, size) > 0 ? 0 : -1; }, 16,
       own_port},
      {"getpeername", [&](sockaddr* to, int* size) { return udt_getpeername(caller, to, size); },
       16, port},
      {"getsockname", [&](sockaddr* to, int* size) { return udt_getsockname(caller, to, size); },
       16, own_port},
      {"getsockname", [&](sockaddr* to, int* size) { return udt_getsockname(caller, to, size); },
       -1, own_port},
  };
  constexpr unsigned char kCanary = 0xA5;
  for (const auto& c : cases) {
    alignas(sockaddr_in6) std::array<unsigned char, 40> buffer;
    buffer.fill(kCanary);
    int size = c.room;
    EXPECT_EQ(c.copy(reinterpret_cast<sockaddr*>(buffer.data()), &size), 0) << c.call;
    EXPECT_EQ(size, 28) << c.call;
    const auto written = buffer.begin() + std::max(c.room, 0);
    EXPECT_EQ(std::count(written, buffer.end(), kCanary), buffer.end() - written) << c.call;
    if (c.room <= 0) continue;
    sockaddr_in6 front = {};
    std::memcpy(&front, buffer.data(), c.room);
    EXPECT_TRUE(front.sin6_family == AF_INET6 && ntohs(front.sin6_port) == c.port) << c.call;
  }

  sockaddr_in6 address = {};
  auto* name = reinterpret_cast<sockaddr*>(&address);
  int size = sizeof address;
  EXPECT_EQ(error_of(udt_accept(listener, name, nullptr)), 5003);
  EXPECT_EQ(error_of(udt_getpeername(caller, nullptr, &size)), 5003);
  EXPECT_EQ(error_of(udt_getsockname(caller, name, nullptr)), 5003);
}

TEST_F(Api, LastErrorBelongsToItsThreadAndOutlivesSuccess) {
  EXPECT_EQ(udt_send(0, "x", 1, 0, 0), -1);
  std::thread([] { EXPECT_STREQ(udt_getlasterror_desc(), "Success."); }).join();
  make_sockets();
  EXPECT_STREQ(udt_getlasterror_desc(), "Operation not supported: Invalid socket ID.");
  udt_clearlasterror();
  EXPECT_EQ(udt_getlasterror_code(), 0);
}

TEST(ErrorText, IsBuiltFromItsParts) {
  EXPECT_STREQ(CUDTException(6, 3, 0).getErrorMessage(), "Non-blocking call failure.");
  EXPECT_STREQ(CUDTException(2, 0, 0).getErrorMessage(), ".");
  EXPECT_STREQ(CUDTException(2, 1, 0).getErrorMessage(), "Connection was broken.");
  EXPECT_STREQ(CUDTException(5, 14, 0).getErrorMessage(), "Operation not supported.");
  EXPECT_STREQ(CUDTException(0, 0, ENOMEM).getErrorMessage(), "Success.");
  EXPECT_STREQ(CUDTException(-1, 0, 0).getErrorMessage(), "Unknown error.");
  EXPECT_EQ(CUDTException(-1, 0, 0).getErrorCode(), -1);
  errno = ENOMEM;
  EXPECT_EQ(CUDTException(3, 2).getErrorMessage(),
            "System resource failure: unable to allocate buffers: " +
                std::string(strerror(ENOMEM)) + ".");
}

TEST_F(Api, EpollFollowsASocketUntilItCloses) {
  connect_pair();
  const int eid = udt_epoll_create();
  std::set<int> readable, writable;
  EXPECT_EQ(error_of(UDT::epoll_wait(eid, &readable, nullptr, -1)), 5003);
  EXPECT_EQ(error_of(udt_epoll_add_usock(eid + 1, caller, nullptr)), 5013);
  EXPECT_EQ(error_of(udt_epoll_add_usock(eid, 0, nullptr)), 5004);

  const int read_only = UDTEPOLL_READ;
  udt_epoll_add_usock(eid, caller, nullptr);
  udt_epoll_add_usock(eid, accepted, &read_only);
  send_all(caller, "ab");
  EXPECT_EQ(UDT::epoll_wait(eid, &readable, nullptr, -1), 1);
  receive(accepted, 1);
  EXPECT_EQ(UDT::epoll_wait(eid, &readable, &writable, 0), 2);
  EXPECT_THAT(readable, ElementsAre(accepted));
  EXPECT_THAT(writable, ElementsAre(caller));
  receive(accepted, 1);
  EXPECT_EQ(error_of(UDT::epoll_wait(eid, &readable, nullptr, 5)), 6003);

  udt_close(caller);
  EXPECT_EQ(UDT::epoll_wait(eid, &readable, &writable, 0), 1);
  EXPECT_THAT(readable, ElementsAre(caller));
  EXPECT_EQ(error_of(UDT::epoll_wait(eid, &readable, &writable, 0)), 6003);

  EXPECT_EQ(udt_epoll_release(eid), 0);
  EXPECT_EQ(error_of(udt_epoll_release(eid)), 5013);
}

TEST_F(Api, EpollFillsArraysWithinTheirCapacity) {
  connect_pair();
  const int waiting = udt_socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect_to(waiting, port), 0);
  std::set<int> queued = {listener};
  ASSERT_EQ(UDT::select(0, &queued, nullptr, nullptr, nullptr), 1);

  const int eid = udt_epoll_create();
  const int read_only = UDTEPOLL_READ;
  udt_epoll_add_usock(eid, listener, &read_only);
  for (const int sock : {caller, accepted, waiting}) udt_epoll_add_usock(eid, sock, nullptr);
  const auto ends = open_socket_pair();
  udt_epoll_add_ssock(eid, ends[0].get(), nullptr);
  udt_epoll_add_ssock(eid, 100000, nullptr);

  int arrays[4][3] = {};
  int counts[] = {3, 2, 3, 3};
  EXPECT_EQ(udt_epoll_wait2(eid, arrays[0], &counts[0], arrays[1], &counts[1], 0, arrays[2],
                            &counts[2], arrays[3], &counts[3]),
            0);
  EXPECT_THAT(counts, ElementsAre(1, 2, 0, 1));
  EXPECT_EQ(arrays[0][0], listener);
  EXPECT_THAT(arrays[1], ElementsAre(waiting, accepted, 0));
  EXPECT_EQ(arrays[3][0], ends[0].get());
}

TEST_F(Api, SelectSortsSocketsByWhatTheyAreReadyFor) {
  connect_pair(SOCK_DGRAM);
  EXPECT_EQ(error_of(UDT::select(0, nullptr, nullptr, nullptr, nullptr)), 5003);
  const timeval at_once = {};
  std::set<int> readable = {caller, accepted, listener}, writable = {caller}, failed = {caller};
  EXPECT_EQ(UDT::select(0, &readable, &writable, &failed, &at_once), 1);
  EXPECT_TRUE(readable.empty() && failed.empty());

  udt_sendmsg(caller, "x", 1, -1, 0);
  readable = {caller, accepted};
  EXPECT_EQ(UDT::select(0, &readable, nullptr, nullptr, nullptr), 1);
  EXPECT_THAT(readable, ElementsAre(accepted));

  std::vector<int> reads, writes, errors;
  EXPECT_EQ(UDT::selectEx({}, &reads, nullptr, nullptr, 5), 0);
  EXPECT_EQ(UDT::selectEx({caller, 0, accepted}, &reads, &writes, &errors, -1), 4);
  EXPECT_THAT(reads, ElementsAre(accepted));
  EXPECT_THAT(writes, ElementsAre(caller, accepted));
  EXPECT_THAT(errors, ElementsAre(0));

  udt_close(caller);
  EXPECT_EQ(UDT::selectEx({accepted}, nullptr, nullptr, &errors, -1), 1);
  failed = {accepted};
  EXPECT_EQ(UDT::select(0, nullptr, nullptr, &failed, nullptr), 1);
  failed = {caller};
  EXPECT_EQ(error_of(UDT::select(0, nullptr, nullptr, &failed, nullptr)), 5004);
}

TEST_F(Api, ClearingASampleKeepsTheTotals) {
  connect_pair();
  send_all(caller, noise(10000));
  receive(accepted, 10000);
  ASSERT_TRUE(eventually([&] { return option(caller, UDTOPT_SEND_PENDING) == 0; }));

  CPerfMon perf = {};
  ASSERT_EQ(udt_perfmon(caller, &perf, 1), 0);
  EXPECT_EQ(perf.packets_sent - perf.retransmissions, 7);
  EXPECT_TRUE(perf.send_mbps > 0 && perf.sending_us > 0 && perf.acks_received > 0);
  EXPECT_EQ(perf.free_send_bytes, 8192 * 1564);
  EXPECT_EQ(statistics(caller).packets_sent, 0);
  EXPECT_EQ(statistics(caller).total_packets_sent, perf.packets_sent);
}

}  // namespace
}  // namespace quorin::test
