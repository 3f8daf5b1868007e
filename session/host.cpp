// Small services for the host that need no session.
#include <fcntl.h>

#include <quorin/app.h>
#include <quorin/utils.h>

#include "runtime/files.h"
#include "runtime/text.h"
#include "session/paths.h"

using namespace quorin;

int pbxapp_free(void** pointer) {
  if (pointer == nullptr) return -1;
  utils_free(pointer);
  return 0;
}

int pbxapp_set_debug_item2file(const char* item, const char* value) try {
  if (item == nullptr || value == nullptr) return -1;
  const Descriptor file = open_file(path_of(StoredFile::kDebugItem), O_WRONLY | O_CREAT | O_TRUNC);
  return file && write_all(file.get(), format("%s=%s\n", item, value)) ? 0 : -1;
} catch (...) {
  return -1;
}

int pbxapp_android_write_log(const char* /*path*/) {
  return 0;
}

int pbxapp_check_ipv6() {
  return 0;
}

int pbxapp_send_copy_keyevent() {
  return 0;
}
