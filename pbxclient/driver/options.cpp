#include "pbxclient/driver/options.h"

#include <getopt.h>

#include <cstdio>

#include "runtime/text.h"

namespace quorin {
namespace {

constexpr char short_options[] = "u:p:r:s::c::i:o:m:n:l::";

constexpr option long_options[] = {
    {"username", required_argument, nullptr, 'u'},
    {"password", required_argument, nullptr, 'p'},
    {"request", required_argument, nullptr, 'r'},
    {"spacing", optional_argument, nullptr, 's'},
    {"count", optional_argument, nullptr, 'c'},
    {"ip", required_argument, nullptr, 'i'},
    {"port", required_argument, nullptr, 'o'},
    {"devicemark", required_argument, nullptr, 'm'},
    {"sn", required_argument, nullptr, 'n'},
    {"loopinterval", optional_argument, nullptr, 'l'},
    {},
};

constexpr char kUsage[] = R"(Options:
  -u, --username NAME      -p, --password TEXT      -m, --devicemark TEXT
  -i, --ip ADDRESS         -o, --port NUMBER        -n, --sn IDENTITY (to go through the relay)
  -r, --request LIST       with commas: 1 login, 2 extension status, 3 contacts, 4 call records,
                           5 ring priority, 6 follow-me, 7 other settings, 8 logout
  -cN, --count=N           cycles; without it they never end
  -sMS, --spacing=MS       pause after each request (10)
  -lMS, --loopinterval=MS  pause after each cycle (10000)
)";

void take(DriverOptions& options, int letter, std::string_view value) {
  constexpr size_t kLong = 63;
  constexpr size_t kShort = 31;
  if (letter == 'u') options.username = value.substr(0, kLong);
  if (letter == 'p') options.password = value.substr(0, kLong);
  if (letter == 'r') options.request = value.substr(0, kLong);
  if (letter == 's') options.spacing = std::chrono::milliseconds(to_int(value));
  if (letter == 'c') options.count = to_int(value);
  if (letter == 'i') options.ip = value.substr(0, kShort);
  if (letter == 'o') options.port = to_int(value);
  if (letter == 'm') options.devicemark = value.substr(0, kShort);
  if (letter == 'n') options.sn = value.substr(0, kLong);
  if (letter == 'l') options.loopinterval = std::chrono::milliseconds(to_int(value));
}

}  // namespace

std::optional<DriverOptions> parse_commandline(int argc, char** argv) {
  DriverOptions options;
  optind = 0;  // starts a new scan, whatever was parsed in this process before
  for (int letter = 0;
       (letter = getopt_long(argc, argv, short_options, long_options, nullptr)) != -1;) {
    if (letter == '?') {
      std::fputs(kUsage, stderr);  // below getopt's own complaint
      return std::nullopt;
    }
    if (optarg != nullptr) take(options, letter, optarg);
  }
  return options;
}

RequestFlags parse_request(std::string_view list) {
  RequestFlags flags;
  for (const std::string_view piece : split(list, ',')) {
    const int number = to_int(piece);
    if (number >= 1 && number < static_cast<int>(flags.size())) flags.set(number);
  }
  return flags;
}

}  // namespace quorin
