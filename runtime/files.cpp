#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <quorin/utils.h>

#include "runtime/platform.h"

namespace quorin {

Descriptor open_file(const std::string& path, int flags, mode_t mode) noexcept {
  return Descriptor(retry_interrupted([&] { return open(path.c_str(), flags | O_CLOEXEC, mode); }));
}

bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t count = retry_interrupted([&] { return write(fd, bytes.data(), bytes.size()); });
    if (count <= 0) return false;
    bytes.remove_prefix(count);
  }
  return true;
}

namespace {

// A regular file opened for reading, or why there is none.
Descriptor open_regular_file(const std::string& path, ReadFault& fault) noexcept {
  Descriptor file = open_file(path, O_RDONLY | O_NONBLOCK);
  if (!file) {
    fault = errno == ENOENT || errno == ENOTDIR ? ReadFault::kNoFile : ReadFault::kUnreadable;
    return file;
  }
  struct stat status {};
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    fault = ReadFault::kUnreadable;
    file.reset();
  }
  return file;
}

}  // namespace

bool read_pieces(const std::string& path, const std::function<bool(std::string_view)>& take,
                 ReadFault* fault) {
  ReadFault why = ReadFault::kUnreadable;
  const auto fail = [&] {
    if (fault != nullptr) *fault = why;
    return false;
  };
  const Descriptor file = open_regular_file(path, why);
  if (!file) return fail();
  char piece[16384];
  for (;;) {
    const ssize_t count = retry_interrupted([&] { return read(file.get(), piece, sizeof piece); });
    if (count == 0) return true;
    if (count < 0 || !take({piece, static_cast<size_t>(count)})) return fail();
  }
}

std::optional<std::string> read_file(const std::string& path, size_t max_size, ReadFault* fault) {
  std::string content;
  const auto append = [&](std::string_view piece) {
    return content.append(piece).size() <= max_size;
  };
  if (!read_pieces(path, append, fault)) return std::nullopt;
  return content;
}

bool replace_file(const std::string& path, const std::string& temporary, std::string_view content,
                  mode_t mode) noexcept {
  // A file left by a crash would keep its own permissions.
  unlink(temporary.c_str());
  const Descriptor file = open_file(temporary, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (!file) return false;
  const bool replaced = write_all(file.get(), content) &&
                        retry_interrupted([&] { return fsync(file.get()); }) == 0 &&
                        std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!replaced) unlink(temporary.c_str());
  return replaced;
}

}  // namespace quorin

int utils_file_existed(const char* path) {
  return path != nullptr && access(path, F_OK) == 0 ? 1 : 0;
}

int utils_file_get_size(const char* path) {
  struct stat status {};
  if (path == nullptr || stat(path, &status) != 0) return -1;
  return static_cast<int>(std::min<off_t>(status.st_size, INT_MAX));
}

int utils_file_remove(const char* path) {
  if (path == nullptr) return -1;
  std::remove(path);
  return 0;
}

int utils_file_rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return -1;
  std::rename(from, to);
  return 0;
}
