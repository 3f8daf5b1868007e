#include "runtime/log.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr size_t kMaxTokens = 256;
constexpr size_t kMaxTokenLength = 127;
constexpr size_t kMaxMessageLength = 102'399;

struct dbg_token {
  std::string name;
  bool enabled;
};

std::atomic<bool> enableprint = true;

// `mutex` guards the other members. It is never held while a line is written.
struct Log {
  std::mutex mutex;
  std::string path;
  std::vector<dbg_token> dbg_tokens;
  bool debug_print_everything = false;
};

Log& the_log() {
  static auto& log = *new Log;
  return log;
}

std::string log_path() {
  const std::lock_guard lock(the_log().mutex);
  return the_log().path;
}

void append_entry(const char* level, const char* func, int line, const char* pattern,
                  va_list arguments) noexcept __attribute__((format(printf, 4, 0)));

void append_entry(const char* level, const char* func, int line, const char* pattern,
                  va_list arguments) noexcept try {
  const std::string path = log_path();
  if (path.empty()) return;
  const std::string entry = format("[%s] %8s[%s:%s-%-5d] ", local_time_text(now_seconds()).c_str(),
                                   level, "SDK", func, line) +
                            vformat(kMaxMessageLength, pattern, arguments);

  // Opened for each entry, so that rotation needs no handshake with writers; and written in one
  // piece, so that entries of different threads never mix.
  const Descriptor file = open_file(path, O_WRONLY | O_CREAT | O_APPEND, kOwnerOnly);
  if (file) static_cast<void>(write_all(file.get(), entry));
} catch (...) {
  // Logging never fails its caller.
}

}  // namespace

void set_log_path(std::string path) {
  const std::lock_guard lock(the_log().mutex);
  the_log().path = std::move(path);
}

void forget_log_tokens() {
  const std::lock_guard lock(the_log().mutex);
  the_log().dbg_tokens.clear();
  the_log().debug_print_everything = false;
}

}  // namespace quorin

using namespace quorin;

void log_init(int enable) {
  enableprint = enable != 0;
}

void debug_register_tokens(const char* list) try {
  Log& log = the_log();
  const std::lock_guard lock(log.mutex);
  for (const std::string_view token : split(view(list), ',')) {
    if (equals_ignore_case(token, "all")) {
      log.debug_print_everything = true;
    } else if (token.size() <= kMaxTokenLength && log.dbg_tokens.size() < kMaxTokens) {
      const bool enabled = !token.starts_with('-');
      log.dbg_tokens.push_back({std::string(token.substr(enabled ? 0 : 1)), enabled});
    }
  }
} catch (...) {
  // Out of memory: the tokens taken so far stay.
}

int debug_is_token_registered(const char* level) try {
  Log& log = the_log();
  const std::lock_guard lock(log.mutex);
  const auto admits = [&](const dbg_token& token) {
    return token.enabled && view(level).starts_with(token.name);
  };
  const bool admitted = log.dbg_tokens.empty() || log.debug_print_everything ||
                        std::any_of(log.dbg_tokens.begin(), log.dbg_tokens.end(), admits);
  return admitted ? 0 : -1;
} catch (...) {
  return -1;
}

void debugmsg(const char* level, const char* /*file*/, const char* func, int line,
              const char* format, ...) {
  if (!enableprint || format == nullptr || debug_is_token_registered(level) != 0) return;
  // Callers log a failure and then look at its cause.
  const int saved_errno = errno;
  va_list arguments;
  va_start(arguments, format);
  append_entry(view(level).data(), view(func).data(), line, format, arguments);
  va_end(arguments);
  errno = saved_errno;
}
