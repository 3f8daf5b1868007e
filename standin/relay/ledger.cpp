#include "standin/relay/ledger.h"

#include "runtime/clock.h"
#include "runtime/text.h"

namespace quorin::standin {

void Ledger::wait(std::chrono::seconds limit, const std::function<bool(const Data&)>& ready) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return data_.stopping || ready(data_); });
}

RelayScript Ledger::script() {
  return with([](const Data& data) { return data.script; });
}

RelayOptions Ledger::options() {
  return with([](const Data& data) { return data.options; });
}

std::optional<PbxPorts> Ledger::pbx(const std::string& identity) {
  return with([&](const Data& data) {
    const auto found = data.pbxs.find(identity);
    return found != data.pbxs.end() ? std::optional(found->second) : std::nullopt;
  });
}

bool clock_agrees(int64_t client_time, const RelayScript& script) {
  constexpr int64_t kTolerance = 300;
  const int64_t now = now_seconds() + script.clock_offset.count();
  return client_time >= now - kTolerance && client_time <= now + kTolerance;
}

bool will_answer(const RelayAnswer& answer, Stream& client) {
  if (answer.manner == RelayAnswer::kStaySilent) client.skip_to_end();
  return answer.manner == RelayAnswer::kAnswer;
}

std::string text_member(const cJSON* object, const char* name) {
  return std::string(view(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(object, name))));
}

int64_t number_member(const cJSON* object, const char* name) {
  constexpr double kLargest = 1e15;
  const double number = cJSON_GetNumberValue(cJSON_GetObjectItemCaseSensitive(object, name));
  return number > -kLargest && number < kLargest ? static_cast<int64_t>(number) : 0;
}

}  // namespace quorin::standin
