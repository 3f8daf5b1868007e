#include "pbxclient/login/tokens.h"

#include <openssl/crypto.h>

#include <string>

#include <quorin/utils.h>

#include "runtime/clock.h"
#include "runtime/ending.h"
#include "runtime/guarded.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace quorin {
namespace {

constexpr int64_t kTokenLifeSeconds = 3600;

Guarded<AuthInfo>& allauthtoken() {
  static auto& set = *new Guarded<AuthInfo>;
  return set;
}

// Until a set is issued the stored tokens are empty, and must match nothing. The time taken tells
// only the length, which is no secret. Once the exit has begun no token matches.
bool same_token(std::string_view stored, std::string_view given) noexcept {
  const CryptoUse use;
  return use && !stored.empty() && stored.size() == given.size() &&
         CRYPTO_memcmp(stored.data(), given.data(), stored.size()) == 0;
}

template <size_t N>
bool make_token(char (&token)[N]) {
  return utils_generate_random_string(token, N) != nullptr;
}

}  // namespace

bool is_valid_token(const AuthInfo& set, std::string_view token, int64_t now) noexcept {
  return same_token(text_of(set.token), token) && now <= to_int64(text_of(set.expire));
}

}  // namespace quorin

using namespace quorin;

AuthInfo* pbxapp_generate_authinfo(const char* id) try {
  HostPtr<AuthInfo> set = allocate<AuthInfo>();
  if (id == nullptr || !set) return nullptr;
  if (!make_token(set->token) || !make_token(set->refreshtoken)) return nullptr;
  set_text(set->id, id);
  set_text(set->expire, std::to_string(now_seconds() + kTokenLifeSeconds));
  allauthtoken().set(*set);
  return set.release();
} catch (...) {
  return nullptr;
}

int pbxapp_verify_token(const char* token) try {
  return is_valid_token(allauthtoken().copy(), view(token), now_seconds()) ? 0 : -1;
} catch (...) {
  return -1;
}

int pbxapp_refresh_token(const char* refreshtoken, char* out, int outsize) try {
  char token[sizeof(AuthInfo::token)];
  if (out == nullptr || outsize < 1 || !make_token(token)) return -1;
  return allauthtoken().with([&](AuthInfo& set) {
    if (!same_token(text_of(set.refreshtoken), view(refreshtoken))) return -1;
    set_text(set.token, token);
    copy_text(out, outsize, token);
    return 0;
  });
} catch (...) {
  return -1;
}
