#include "session/log_rotation.h"

#include <quorin/utils.h>

#include "session/paths.h"

namespace quorin {
namespace {

constexpr int glogsize = 10;  // MiB

void move_if_larger(const std::string& from, int size, const std::string& to) {
  if (utils_file_get_size(from.c_str()) > size) utils_file_rename(from.c_str(), to.c_str());
}

}  // namespace

void pbxapp_check_log_limit() {
  for (const std::string& log : {pbxapp_get_log_path(), storage_file("pjsip.log")}) {
    // The .bak file is a copy that the host left.
    move_if_larger(log + ".bak", 0, log + ".1");
    move_if_larger(log, glogsize * 1024 * 1024, log + ".1");
  }
}

}  // namespace quorin
