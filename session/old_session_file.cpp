// user.session: a memory image of an older release's session record.
#include "runtime/md5.h"
#include "runtime/text.h"
#include "session/paths.h"
#include "session/session_file.h"

namespace quorin {
namespace {

struct Field {
  size_t offset;
  size_t size;
};

constexpr size_t kImageSize = 4288;
constexpr Field kUsername{64, 32};
constexpr Field kPassword{128, 64};
constexpr Field kSessionId{192, 33};
constexpr Field kCseq{228, 4};
constexpr Field kAesKey{240, 24};

bool is_md5_32(std::string_view text) {
  return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

bool session_copy(AppSession& target, std::string_view image) {
  if (image.size() > kImageSize) return false;
  std::string filled(image);
  filled.resize(kImageSize);
  const auto bytes = [&](Field field) { return view(filled.data() + field.offset, field.size); };
  const auto text = [&](Field field) { return until_nul(bytes(field)); };

  // Garbage from a wrong key can end in a valid pad by chance, but hardly has all three
  // terminators.
  for (const Field field : {kPassword, kSessionId, kAesKey}) {
    if (text(field).size() == field.size) return false;
  }

  set_text(target.username, text(kUsername));
  if (const std::string_view password = text(kPassword); !password.empty()) {
    set_text(target.password, is_md5_32(password) ? std::string(password) : md5_hex(password));
  }
  set_text(target.sessionid, text(kSessionId));
  set_text(target.aeskey, text(kAesKey));
  uint32_t cseq = 0;
  for (size_t i = 0; i < kCseq.size; ++i) cseq |= uint32_t{bytes_of(bytes(kCseq))[i]} << 8 * i;
  target.cseq = static_cast<int>(cseq);
  return true;
}

int session_read_file(AppSession& target) {
  const auto image = load_session_file(pbxapp_get_user_session_path(), target);
  return image && session_copy(target, *image) ? 0 : -1;
}

}  // namespace quorin
