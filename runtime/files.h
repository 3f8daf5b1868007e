// Reading and writing whole files.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/descriptor.h"

namespace quorin {

// Permissions of a new file, before the host's umask.
inline constexpr mode_t kAnyoneMayRead = 0666;
inline constexpr mode_t kOwnerOnly = 0600;

// open() for a descriptor that the host's child processes don't inherit.
Descriptor open_file(const std::string& path, int flags, mode_t mode = kAnyoneMayRead) noexcept;

[[nodiscard]] bool write_all(int fd, std::string_view bytes) noexcept;

// Why a read gave nothing: there is no file by that name, or there is one and it can't be read
// whole (no right to it, larger than asked for, not a regular file, or a fault of the disk).
enum class ReadFault { kNoFile, kUnreadable };

// Hands the file to `take` piece by piece. False when it can't be read to its end, or `take`
// refuses a piece; then `fault`, when given, tells why. Every read of a file passes here: it opens
// without blocking, so that a FIFO or a device by that name can't hold the caller, and reads only a
// regular file.
bool read_pieces(const std::string& path, const std::function<bool(std::string_view)>& take,
                 ReadFault* fault = nullptr);

// Nothing for a file that can't be read or is larger than `max_size`.
std::optional<std::string> read_file(const std::string& path, size_t max_size,
                                     ReadFault* fault = nullptr);

// Writes `temporary`, flushes it to the disk and renames it to `path`. Whatever happens, `path`
// holds either all of its old content or all of the new. Callers that could use one temporary name
// at the same time take a lock.
[[nodiscard]] bool replace_file(const std::string& path, const std::string& temporary,
                                std::string_view content, mode_t mode = kAnyoneMayRead) noexcept;

}  // namespace quorin
