// The token set that a host hands to its own local clients. The library never uses it.
#pragma once

#include <cstdint>
#include <string_view>

#include <quorin/login_helpers.h>

namespace quorin {

// Whether `token` is the set's access token, and `now` is not past its expiry.
bool is_valid_token(const AuthInfo& set, std::string_view token, int64_t now) noexcept;

}  // namespace quorin
