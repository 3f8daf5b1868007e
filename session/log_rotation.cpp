#include "session/log_rotation.h"

#include <array>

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
  for (const auto [log, left_by_host, previous] :
       {std::array{StoredFile::kLog, StoredFile::kLogLeftByHost, StoredFile::kLogPrevious},
        std::array{StoredFile::kSipLog, StoredFile::kSipLogLeftByHost,
                   StoredFile::kSipLogPrevious}}) {
    move_if_larger(path_of(left_by_host), 0, path_of(previous));
    move_if_larger(path_of(log), glogsize * 1024 * 1024, path_of(previous));
  }
}

}  // namespace quorin
