// The relay's side of the cryptography. It calls OpenSSL itself, so that a mistake in the library's
// padding or key handling is not repeated here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorin::standin {

// Of the relay's RSA-1024 key.
inline constexpr size_t kRsaBlockSize = 128;

// Whole blocks with OAEP padding. Nothing when one of them was not made for the relay's key.
std::optional<std::string> open_with_relay_key(std::string_view blocks);

// AES-128-CBC with PKCS#5 padding, where the key's text is the initialisation vector too.
std::string seal(std::string_view text, std::string_view key);
std::optional<std::string> unseal(std::string_view bytes, std::string_view key);

std::string sha1_hex(std::string_view text);

}  // namespace quorin::standin
