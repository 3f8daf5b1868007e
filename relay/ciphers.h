// The ciphers of the tunnel and of the control port. Everything that they carry is text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/rsa.h"

namespace quorin {

inline constexpr size_t kMaxAesPlaintext = 4064;

// The key under which the relay answers us. Made at the first call and kept for the process; empty
// only while the system has no randomness to give.
std::string tunnelaeskey();

// AES-128-CBC. Nothing for an empty text or one beyond kMaxAesPlaintext.
std::optional<std::string> aes_pkcs5_encrypt(std::string_view plain, std::string_view key);

// The text ends at its first zero byte, and of the pad only the count is looked at.
std::optional<std::string> aes_pkcs5_decrypt(std::string_view cipher, std::string_view key);

// The text of a reply, if `cipher` is all of it. A reply has no length that can be relied on; only
// a complete pad, which no text contains, shows where it ends.
std::optional<std::string> decrypt_whole_reply(std::string_view cipher, std::string_view key);

enum class RsaKeyKind { kPublic = 0, kPrivate = 1 };

std::optional<RsaKey> RSA_create(std::string_view pem, RsaKeyKind kind);

// In as many blocks as the text needs. Nothing for an empty text or an unusable key.
std::optional<std::string> rsa_oaep_encrypt(std::string_view plain, std::string_view pem);

}  // namespace quorin
