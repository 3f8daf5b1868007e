// MD5 (RFC 1321). The stepwise forms are in <quorin/hash.h>; all share one core.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <quorin/hash.h>

namespace quorin {

using Md5Digest = std::array<unsigned char, 16>;

Md5Digest md5(std::string_view bytes) noexcept;

// 32 lower-case hexadecimal digits.
std::string md5_hex(std::string_view bytes);

}  // namespace quorin
