// What reaches the library without a connection: login codes and session files.
#include <cstring>

#include "pbxclient/login/login_code.h"
#include "runtime/cipher.h"
#include "runtime/codecs.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "session/paths.h"
#include "session/session_file.h"
#include "tests/fuzz/targets.h"
#include "tests/support/scratch.h"

namespace quorin::fuzz {
namespace {

constexpr int64_t kNow = 1'700'000'000;
constexpr std::string_view kDeviceMark = "fuzz-device";

struct Login {
  int result;
  LoginInfo info{};
};

Login parse(std::string_view url) {
  Login login{};
  login.result = parse_login_url(url, login.info, 8, kNow);
  const LoginInfo& info = login.info;
  FUZZ_CHECK(is_terminated(info.username) && is_terminated(info.password) &&
             is_terminated(info.localip) && is_terminated(info.publicip) &&
             is_terminated(info.pbxidentify));
  if (login.result != -1) FUZZ_CHECK(info.username[0] != '\0' && info.password[0] != '\0');
  return login;
}

AppSession blank_session() {
  AppSession s{};
  set_text(s.devicemark, kDeviceMark);
  return s;
}

std::string encrypted(std::string_view content) {
  return des3_ecb(Direction::kEncrypt, add_pad(content, kDesBlockSize), kDeviceMark).value();
}

void check_survives_saving(const AppSession& s) {
  FUZZ_CHECK(session_save_json_file(s) == 0);
  AppSession again = blank_session();
  FUZZ_CHECK(session_read_json_file(again) == 0);
  // Both began as zeros, padding included, and a text is set with zeros behind it.
  FUZZ_CHECK(view(&again, sizeof again) == view(&s, sizeof s));
}

}  // namespace

// The input is a URL or a scanned code, and then the parameters inside an encrypted one.
void login_code(std::string_view input) {
  input = until_nul(input);
  const Login plain = parse(input);
  decode_qrcode(input);

  const auto cipher = aes_ecb(Direction::kEncrypt, input, settings::kQrcodeKey);
  const std::string package = uri_encode(to_base64(cipher.value_or("")), true);
  const Login packed = parse("quorin://login?package=" + package);
  if (package.size() > 1023 || contains(input, "package=") || !contains(input, "qcodeid=")) return;
  FUZZ_CHECK(packed.result == plain.result);
  FUZZ_CHECK(view(&packed.info, sizeof(LoginInfo)) == view(&plain.info, sizeof(LoginInfo)));
}

// The input is a file as it lies on the disk, and then what either of the two files holds.
void session_file(std::string_view input) {
  use_scratch_storage();
  AppSession s = blank_session();
  test::put_file(pbxapp_get_user_session_json_path(), input);
  session_read_json_file(s);

  test::put_file(pbxapp_get_user_session_json_path(), encrypted(input));
  FUZZ_CHECK(session_read_json_file(s) == 0);
  FUZZ_CHECK(text_of(s.devicemark) == kDeviceMark);
  check_survives_saving(s);

  AppSession old = blank_session();
  test::put_file(pbxapp_get_user_session_path(), encrypted(input));
  if (session_read_file(old) != 0) return;
  FUZZ_CHECK(is_terminated(old.username) && is_terminated(old.sessionid) &&
             is_terminated(old.aeskey));
  // A password in the clear never gets past the migration.
  const std::string_view password = text_of(old.password);
  FUZZ_CHECK(password.empty() || password.size() == 32);
}

}  // namespace quorin::fuzz
