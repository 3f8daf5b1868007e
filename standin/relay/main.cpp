// quorin-standin-relay: serves the PBXs that are named until it is interrupted.

#include <csignal>
#include <cstdio>
#include <exception>

#include "runtime/text.h"
#include "standin/keys.h"
#include "standin/relay/relay.h"

namespace quorin::standin {
namespace {

constexpr char kUsage[] =
    "usage: quorin-standin-relay IDENTITY:UDT_PORT[:SIP_PORT]...\n"
    "Each argument names a PBX and the ports on which it listens at 127.0.0.1.\n"
    "What that PBX sends to the UDP port printed as sip= goes into its tunnel.\n";

bool add_pbx(Relay& relay, std::string_view argument) {
  const auto fields = split(argument, ':');
  if (fields.size() < 2 || fields.size() > 3) return false;
  const std::string identity(fields[0]);
  const PbxPorts ports{to_int(fields[1]), fields.size() == 3 ? to_int(fields[2]) : 0};
  const auto is_port = [](int number) { return number > 0 && number <= 65535; };
  if (!is_port(ports.udt_port) || (fields.size() == 3 && !is_port(ports.sip_port))) return false;
  relay.add_pbx(identity, ports);
  std::printf("Relay for a PBX: sn=%s sip=%d\n", identity.c_str(), relay.sip_port(identity));
  return true;
}

void print_summary(const RelayRecord& seen) {
  std::printf("Relay served: directory=%zu tunnels=%zu control=%zu sip=%zu\n",
              seen.directory.size(), seen.authentications.size(), seen.control.size(),
              seen.sip.size());
  for (const std::string& violation : seen.violations) {
    std::fprintf(stderr, "a client broke the protocol: %s\n", violation.c_str());
  }
}

int run(const std::vector<std::string_view>& arguments) {
  // Before any thread starts, so that only sigwait() sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  Relay relay;
  bool understood = !arguments.empty();
  for (const std::string_view argument : arguments) understood &= add_pbx(relay, argument);
  if (!understood) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const RelayPorts ports = relay.ports();
  std::printf("Relay listening: address=127.0.0.1 directory=%d udt=%d tunnel=%d control=%d\n",
              kDirectoryPort, ports.udt, ports.tunnel, ports.control);
  std::fflush(stdout);

  int signal = 0;
  sigwait(&signals, &signal);
  const RelayRecord seen = relay.seen();
  print_summary(seen);
  return seen.violations.empty() ? 0 : 1;
}

}  // namespace
}  // namespace quorin::standin

int main(int argc, char** argv) try {
  return quorin::standin::run({argv + 1, argv + argc});
} catch (const std::exception& error) {
  std::fprintf(stderr, "%s\n", error.what());
  return 1;
}
