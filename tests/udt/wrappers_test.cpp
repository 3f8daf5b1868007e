#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/resource.h>

#include <quorin/socket.h>

#include "runtime/log.h"
#include "runtime/platform.h"
#include "tests/support/scratch.h"
#include "tests/udt/fixture.h"

namespace quorin::test {
namespace {

using testing::HasSubstr;
using Wrappers = Transport;

int bind_anywhere(int fd) {
  const CIPAddress address = loopback(0);
  EXPECT_EQ(bind(fd, address.get(), address.length()), 0);
  return CIPAddress::localAddressOf(fd, AF_INET)->port();
}

TEST_F(Wrappers, ControlConnectionSendsEverythingAndCloses) {
  listener = socket_create_udt(SOCKET_PROTOCOL_TCP, AF_INET6, nullptr, nullptr);
  caller = socket_create_udt(SOCKET_PROTOCOL_TCP, AF_INET6, "pbx", "custom");
  set_option(caller, UDTOPT_SEND_BUFFER, 4000);
  ASSERT_EQ(socket_conn_udt(caller, "::1", listen_on(listener, AF_INET6), AF_INET6), 0);
  EXPECT_EQ(option(caller, UDTOPT_UDP_RECV_BUFFER), 30000);
  EXPECT_EQ(option(caller, UDTOPT_SEND_TIMEOUT), 5000);
  EXPECT_EQ(option<linger>(caller, UDTOPT_LINGER).l_onoff, 0);

  // The peer's address is longer than the buffer that this function is given.
  const auto peer = std::make_unique<sockaddr_in>();
  accepted = socket_accept_udt(listener, peer.get());
  EXPECT_EQ(ntohs(peer->sin_port), port_of(caller));

  char byte = 0;
  EXPECT_EQ(error_of(socket_recv_udt(accepted, &byte, 1, 2, 1)), 6003);
  const std::string bytes = noise(10000);
  EXPECT_EQ(socket_send_udt(caller, bytes.data(), 10000, 0), 0);
  EXPECT_EQ(socket_recv_udt(accepted, &byte, 1, 1000, 20), 1);
  EXPECT_TRUE(byte + receive(accepted, 9999) == bytes);

  EXPECT_EQ(socket_close_udt(caller), 0);
  EXPECT_EQ(socket_send_udt(caller, "x", 1, 0), -1);
  EXPECT_EQ(socket_close_udt(0), -1);
  EXPECT_EQ(socket_create_udt(static_cast<Socket_Protocol_Type>(7), AF_INET, "", ""), -1);
}

TEST_F(Wrappers, FailedConnectSaysWhyAndATextThatIsNoAddressSendsNothing) {
  restart_with({.connect = std::chrono::milliseconds(20)});
  const ScratchDir dir;
  set_log_path(dir / "log");
  make_sockets();
  for (const char* text : {"pbx.invalid", "", "::1", "127.0.0.256"}) {
    EXPECT_EQ(error_of(socket_conn_udt(caller, text, 9, AF_INET)), 5003) << text;
  }
  EXPECT_EQ(error_of(socket_conn_udt(caller, "127.0.0.1", 65536 + 9, AF_INET)), 5003);
  EXPECT_EQ(udt_getsockstate(caller), UDTSOCK_INIT);

  ASSERT_EQ(bind_to(listener, 0), 0);
  EXPECT_EQ(error_of(socket_conn_udt(caller, "127.0.0.1", port_of(listener), AF_INET)), 1001);
  EXPECT_EQ(error_of(socket_conn_udt(caller, "127.0.0.1", port_of(listener), AF_INET)), 5001);
  const std::string log = file_text(dir / "log");
  EXPECT_THAT(log, HasSubstr("start connect to server 127.0.0.1=\n"));
  EXPECT_THAT(log,
              HasSubstr("----connect error ---Connection setup failure: connection time out.-\n"));
  EXPECT_THAT(log, HasSubstr("udt set config failed\n"));
  set_log_path("");
}

TEST(SystemSockets, StreamWorksWithAHighDescriptorAndRaisesNoSignal) {
  rlimit limit = {};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 2048);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

  const Descriptor server(socket_create(SOCKET_PROTOCOL_TCP));
  const int port = bind_anywhere(server.get());
  const Descriptor refused(socket_create(SOCKET_PROTOCOL_TCP));
  EXPECT_EQ(socket_conn(refused.get(), "127.0.0.1", port), -1);
  ASSERT_EQ(socket_listen(server.get(), 1), 0);

  const Descriptor low(socket_create(SOCKET_PROTOCOL_TCP));
  const Descriptor client(fcntl(low.get(), F_DUPFD, 2000));
  ASSERT_EQ(socket_conn(client.get(), "127.0.0.1", port), 0);
  EXPECT_EQ(fcntl(client.get(), F_GETFL) & O_NONBLOCK, 0);
  sockaddr_in from = {};
  const int far_end = socket_accept(server.get(), &from);

  char buffer[8] = {};
  EXPECT_EQ(socket_recv(client.get(), buffer, 7, 1, 1), -1);
  EXPECT_EQ(socket_send(far_end, "hi", 2), 2);
  EXPECT_EQ(socket_recv(client.get(), buffer, 7, 1000, 20), 2);
  EXPECT_STREQ(buffer, "hi");

  EXPECT_EQ(socket_close(far_end), 0);
  EXPECT_TRUE(eventually([&] { return socket_send(client.get(), "x", 1) == -1; }));
  EXPECT_EQ(socket_send(client.get(), "x", 1), -1);
  EXPECT_EQ(socket_sendto(client.get(), "x", 1, loopback(port).get()), -1);
}

TEST(SystemSockets, DatagramComesWithItsSender) {
  const Descriptor sender(socket_create(SOCKET_PROTOCOL_UDP));
  const Descriptor receiver(socket_create(SOCKET_PROTOCOL_UDP));
  EXPECT_EQ(socket_bind(sender.get(), 0), -1);
  const int sender_port = bind_anywhere(sender.get());
  EXPECT_EQ(socket_sendto(sender.get(), "hi", 2, loopback(bind_anywhere(receiver.get())).get()), 2);

  char buffer[8] = {};
  CIPAddress from;
  EXPECT_EQ(socket_recvfrom(receiver.get(), buffer, 8, 0, 20000, from.get()), 2);
  EXPECT_TRUE(from.ipcmp(loopback(sender_port)));
}

}  // namespace
}  // namespace quorin::test
