#include "runtime/json.h"

#include <initializer_list>
#include <mutex>

#include <quorin/utils.h>

#include "runtime/text.h"

namespace quorin {
namespace {

// cJSON keeps the place of the last parse error in one variable for the process.
std::mutex& parser_mutex() {
  static auto& mutex = *new std::mutex;
  return mutex;
}

enum class Quotes { kDrop, kKeep };

int get_value(const char* json, std::initializer_list<const char*> keys, Quotes quotes, void* out,
              int size) noexcept try {
  if (json == nullptr) return 2;
  if (out == nullptr) return -1;
  const Json root = parse_json(json);
  const cJSON* member = root.get();
  for (const char* key : keys) member = cJSON_GetObjectItem(member, key);

  std::optional<std::string> text = print_json(member);
  if (!text) return -1;
  if (quotes == Quotes::kDrop) std::erase(*text, '"');
  copy_text(static_cast<char*>(out), size, *text);
  return 0;
} catch (...) {
  return -1;
}

}  // namespace

Json parse_json(std::string_view text) {
  // The terminator keeps cJSON from looking past the end of a text that was cut.
  const std::string terminated(text);
  const std::lock_guard lock(parser_mutex());
  return Json(cJSON_Parse(terminated.c_str()));
}

bool is_whole_json(std::string_view text) {
  // cJSON would stop at a zero byte and take it for the end.
  if (text.find('\0') != text.npos) return false;
  const std::string terminated(text);
  const std::lock_guard lock(parser_mutex());
  const Json value(cJSON_ParseWithOpts(terminated.c_str(), nullptr, true));
  return value != nullptr;
}

std::optional<std::string> print_json(const cJSON* value) {
  const Owned<char, cJSON_free> text(value != nullptr ? cJSON_PrintUnformatted(value) : nullptr);
  if (!text) return std::nullopt;
  return text.get();
}

}  // namespace quorin

using namespace quorin;

int get_value_by_name_from_json(const char* json, const char* key, void* out, int size) {
  return get_value(json, {key}, Quotes::kDrop, out, size);
}

int get_value_by_name_from_json2(const char* json, const char* key1, const char* key2, void* out,
                                 int size) {
  return get_value(json, {key1, key2}, Quotes::kDrop, out, size);
}

int get_value_by_name_from_json3(const char* json, const char* key, void* out, int size) {
  return get_value(json, {key}, Quotes::kKeep, out, size);
}

int get_int_value_by_name_from_json(const char* json, const char* key, int* out) {
  char text[64] = {};
  const int result = get_value(json, {key}, Quotes::kDrop, out ? text : nullptr, sizeof text);
  if (result == 0 && out != nullptr) *out = to_int(text);
  return result;
}
