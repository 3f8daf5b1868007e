// The command-line driver: signs one user in and repeats a list of requests, as a host would.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <quorin/log.h>
#include <quorin/pbxapp.h>

#include "pbxclient/driver/routines.h"
#include "runtime/text.h"

namespace quorin {
namespace {

using std::this_thread::sleep_for;

constexpr size_t kLogin = 1;
constexpr size_t kLogout = 8;

// The requests numbered between those two.
constexpr void (*kRequests[])(const Driver&) = {
    getAllExtStatus, getAllExtDetailedInfoJson, getCallCdr, getRingPriority,
    getFollowMe,     getOtherSetting,
};
static_assert(kLogin + std::size(kRequests) + 1 == kLogout);

// The library leaves both of its directories to the host.
void prepare_storage(const std::string& path) {
  if (pbxapp_set_storage_path(path.c_str()) != 0) {
    throw std::runtime_error("the storage path is too long: " + path);
  }
  std::filesystem::create_directories(path);
  std::filesystem::create_directories(replace_all(path, "Logs", "Application Support") +
                                      "/databases");
}

void run_cycles(Driver& driver, const DriverOptions& options) {
  RequestFlags flags = parse_request(options.request);
  int logintimes = 1;
  for (int64_t cycle = 1; options.count == 0 || cycle <= options.count; ++cycle) {
    if (flags[kLogin]) {
      userLogin(driver, options, logintimes);
      sleep_for(options.spacing);
      logintimes = driver.is_login ? 1 : logintimes + 1;
      if (!driver.is_login) continue;
    }
    for (size_t number = kLogin + 1; number < kLogout; ++number) {
      if (!flags[number]) continue;
      kRequests[number - kLogin - 1](driver);
      sleep_for(options.spacing);
    }
    if (flags[kLogout]) {
      userLogout(driver);
    } else {
      flags.reset(kLogin);
    }
    sleep_for(options.loopinterval);
  }
}

}  // namespace
}  // namespace quorin

// Exported from the shared library, where a host's own main() takes precedence over it.
QUORIN_API int main(int argc, char** argv) try {
  using namespace quorin;

  const std::optional<DriverOptions> options = parse_commandline(argc, argv);
  if (!options) return 2;

  Driver driver{.storagepath = "./" + options->username + "/" + options->devicemark + "/",
                .printname = options->username};
  prepare_storage(driver.storagepath);
  initAppInfo(*options);
  log_init(1);
  run_cycles(driver, *options);
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "%s\n", error.what());
  return 1;
}
