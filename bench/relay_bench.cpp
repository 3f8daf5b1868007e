// A SIP message's round trip: from the host's stack through the library, the tunnel and the
// stand-in relay to an echo, and back.

#include <thread>

#include "bench/report.h"
#include "tests/support/relay_host.h"

namespace quorin::bench {
namespace {

constexpr int kRounds = 10;
constexpr int kTripsPerRound = 300;
constexpr int kBurstsPerRound = 30;
constexpr int kBurstSize = 3;

// A write that waits for a delayed acknowledgement costs 40 ms.
constexpr double kStallUs = 20000;

constexpr std::string_view kMessage =
    "OPTIONS sip:1002@pbx.invalid SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5060;rport;branch=z9hG4bK776asdhds\r\n"
    "Max-Forwards: 70\r\n"
    "From: \"Reception\" <sip:1001@pbx.invalid>;tag=1928301774\r\n"
    "To: <sip:1002@pbx.invalid>\r\n"
    "Call-ID: a84b4c76e66710\r\n"
    "CSeq: 63104 OPTIONS\r\n"
    "Contact: <sip:1001@127.0.0.1:5060>\r\n"
    "Allow: INVITE, ACK, CANCEL, OPTIONS, BYE, REFER, NOTIFY, INFO\r\n"
    "Accept: application/sdp\r\n"
    "Content-Length: 0\r\n\r\n";

// Answers `count` messages at a time, and only once it has them all: a second small write that is
// held back for the acknowledgement of the first is then not freed by an answer.
void echo(const test::UdpPeer& peer, int count, int times) {
  for (int time = 0; time < times; ++time) {
    std::optional<test::UdpPeer::Datagram> datagram;
    for (int i = 0; i < count; ++i) {
      datagram = peer.receive();
      require(datagram.has_value(), "a message did not reach the echo");
    }
    for (int i = 0; datagram && i < count; ++i) peer.send(datagram->from_port, datagram->text);
  }
}

// Adds the time of each of `times` exchanges of `count` messages.
void measure(test::RelayHost& host, int port, int count, int times, std::vector<double>& samples) {
  std::thread far_end([&] { echo(host.pbx_sip, count, times); });
  const std::vector<double> more = sample_us(times, [&] {
    for (int i = 0; i < count; ++i) host.phone.send(port, kMessage);
    for (int i = 0; i < count; ++i) {
      const auto answer = host.phone.receive();
      require(answer && answer->text.starts_with(kMessage.substr(0, 200)), "no echo came back");
    }
  });
  far_end.join();
  samples.insert(samples.end(), more.begin(), more.end());
}

}  // namespace

void run_benchmarks() {
  test::RelayHost host;
  require(host.sign_in_by_relay() == 0 && host.sip_flows(), "no tunnel");
  while (host.pbx_sip.receive(std::chrono::milliseconds(100))) {
  }  // repeats of the probe

  // In turns, so that a busy moment of the machine hits both.
  std::vector<double> plain;
  std::vector<double> tunnelled;
  std::vector<double> bursts;
  for (int round = 0; round < kRounds; ++round) {
    measure(host, host.pbx_sip.port(), 1, kTripsPerRound, plain);
    measure(host, test::kLocalSipPort, 1, kTripsPerRound, tunnelled);
    measure(host, test::kLocalSipPort, kBurstSize, kBurstsPerRound, bursts);
  }

  report({.name = "SIP round trip through the tunnel, median",
          .value = percentile(tunnelled, 0.5),
          .unit = "us",
          .baseline_name = "plain UDP echo",
          .baseline = percentile(plain, 0.5),
          .at_most = 15});
  report({.name = "SIP round trip through the tunnel, 99th percentile",
          .value = percentile(tunnelled, 0.99),
          .unit = "us",
          .at_most = kStallUs});
  report({.name = "Three SIP messages at once and back, 99th percentile",
          .value = percentile(bursts, 0.99),
          .unit = "us",
          .at_most = kStallUs});
}

}  // namespace quorin::bench
