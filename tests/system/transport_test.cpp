// The transport's C++ interface, across the border of the shared library.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>

#include <quorin/udt.hpp>
#include <quorin/udt_congestion.hpp>

#include "tests/support/process.h"

namespace quorin::test {
namespace {

// Tells its peer, in a packet of its own kind, how many packets it has sent.
class ChattyControl : public CUDTCC {
 public:
  void onACK(int32_t ack) override {
    CUDTCC::onACK(ack);
    const int32_t kind = 42;
    const auto sent = static_cast<int32_t>(getPerfInfo()->total_packets_sent);
    CPacket packet;
    packet.pack(CPacket::kUserDefined, &kind, &sent, sizeof sent);
    sendCustomMsg(packet);
  }

  void onCustomMessage(const CPacket* packet) override {
    int32_t sent = 0;
    std::memcpy(&sent, packet->getPayload(), sizeof sent);
    if (packet->getExtendedType() == 42) peer_sent = sent;
  }

  std::atomic<int> peer_sent = 0;
};

TEST(Transport, HostsCongestionControlRunsAndMayCallBack) {
  const CCCFactory<ChattyControl> factory;
  const int listener = UDT::socket(AF_INET, SOCK_STREAM, 0);
  const int caller = UDT::socket(AF_INET, SOCK_STREAM, 0);
  for (const int u : {listener, caller}) {
    ASSERT_EQ(UDT::setsockopt(u, 0, UDTOPT_CONGESTION_CONTROL, &factory, sizeof factory), 0);
  }

  sockaddr_in address = {.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
  auto* name = reinterpret_cast<sockaddr*>(&address);
  int size = sizeof address;
  EXPECT_EQ(UDT::listen(listener, 1), UDT::ERROR);
  EXPECT_EQ(UDT::getlasterror().getErrorCode(), CUDTException::EUNBOUNDSOCK);
  ASSERT_EQ(UDT::bind(listener, name, size), 0);
  ASSERT_EQ(UDT::listen(listener, 1), 0);
  ASSERT_EQ(UDT::getsockname(listener, name, &size), 0);
  ASSERT_EQ(UDT::connect(caller, name, size), 0);
  const int accepted = UDT::accept(listener, nullptr, nullptr);

  CCC* control = nullptr;
  size = sizeof(void*);
  ASSERT_EQ(UDT::getsockopt(accepted, 0, UDTOPT_CONGESTION_CONTROL, &control, &size), 0);
  auto* chatty = dynamic_cast<ChattyControl*>(control);
  ASSERT_NE(chatty, nullptr);
  EXPECT_EQ(UDT::send(caller, "x", 1, 0, 0), 1);
  EXPECT_TRUE(eventually([&] { return chatty->peer_sent > 0 && chatty->peer_sent < 100; }));
  UDT::cleanup();
}

}  // namespace
}  // namespace quorin::test
