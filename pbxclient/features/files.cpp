// What travels on the control connection as a whole file: photos and the privacy policy.
#include "runtime/files.h"

#include <mutex>
#include <optional>
#include <string>

#include <quorin/media.h>

#include "pbxclient/features/calls.h"
#include "runtime/codecs.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/paths.h"

using namespace quorin;

namespace {

constexpr size_t kMaxUploadSize = size_t{64} << 20;
constexpr int kPhotoNotFound = 404;

// Of a photo, whose path the host chooses.
std::string temporary_for(const std::string& path) {
  return path + ".1";
}

// Two threads that fetch the same file would share its temporary. Nothing is locked under this.
bool store(const std::string& path, const std::string& temporary, std::string_view content) {
  static auto& mutex = *new std::mutex;
  const std::lock_guard lock(mutex);
  return replace_file(path, temporary, content);
}

int store_photo(const PhotoReply& photo, const std::string& path) {
  switch (photo.verdict) {
    case PhotoReply::kSound:
      return store(path, temporary_for(path), photo.bytes) ? 0 : -1;
    case PhotoReply::kChecksumDiffers:
      QLOG_NOTICE(
          "The md5sum of the picture is different, photomd5sum:%s=databegin:%s, tmpfilepath:%s\n",
          photo.md5sum.c_str(), photo.claimed_md5sum.c_str(), temporary_for(path).c_str());
      return -1;
    default:
      QLOG_NOTICE("Data format error.\n");
      return photo.verdict == PhotoReply::kNoPhoto ? 0 : -1;
  }
}

Exchange upload_photo(std::string_view photo) {
  return call_pbx(SET_USER_PHOTO, Body::wrapped("imagedata", to_base64(photo)));
}

std::optional<std::string> read_photo_file(const char* path) noexcept try {
  return path != nullptr ? read_file(path, kMaxUploadSize) : std::nullopt;
} catch (...) {
  return std::nullopt;
}

}  // namespace

int pbxapp_get_user_photo(const char* remotename, const char* localpath) try {
  if (remotename == nullptr || localpath == nullptr) return -1;
  const Exchange exchange = call_pbx(GET_USER_PHOTO, Body::wrapped("filepath", remotename));
  if (!exchange.accepted()) return exchange.status();
  return store_photo(read_photo(exchange.reply.data), localpath);
} catch (...) {
  return -1;
}

int pbxapp_set_user_photo_android(const char* path) try {
  const std::optional<std::string> photo = read_photo_file(path);
  if (!photo || photo->empty()) return kPhotoNotFound;
  const Exchange exchange = upload_photo(*photo);
  if (exchange.answered() && !exchange.accepted()) {
    QLOG_NOTICE("Set user photo failed %d.\n", exchange.status());
  }
  return exchange.status();
} catch (...) {
  return kPhotoNotFound;
}

int pbxapp_set_user_photo_ios(const char* data, int length) try {
  if (data == nullptr || length < 1 || static_cast<size_t>(length) > kMaxUploadSize) return -1;
  const Exchange exchange = upload_photo(view(data, length));
  if (exchange.answered() && !exchange.accepted()) QLOG_DEBUG("Set user photo failed\n");
  return exchange.status();
} catch (...) {
  return -1;
}

int pbxapp_get_privacypolicy(const char* language) try {
  PrivacyLanguage wanted{};
  set_text(wanted.language, view(language));
  const Exchange exchange = call_pbx(GET_PRIVACYPOLICY, {&wanted, kMediumBody});
  if (exchange.outcome == Exchange::kNotBuilt) return -2;
  if (exchange.outcome == Exchange::kEngineFailed) return -3;

  const std::optional<std::string> html = read_privacy_policy(exchange.reply.data);
  if (!html) return -1;
  const std::string path = pbxapp_get_privacypolicy_path();
  return store(path, path_of(StoredFile::kPrivacyPolicyTemporary), *html) ? 0 : -1;
} catch (...) {
  return -1;
}
