#include "pbxclient/features/calls.h"

#include <utility>

#include "schema/xml.h"

namespace quorin {

Body Body::wrapped(std::string_view element, std::string_view text) noexcept {
  Body body;
  body.wrapper_ = element;
  body.text_ = text;
  return body;
}

std::optional<std::string> Body::text() const {
  if (type_ == nullptr) return std::string(text_);
  if (record_ == nullptr) return std::nullopt;
  return record_xml(*type_, record_, capacity_);
}

Exchange call_pbx(RequestType type, const Body& body) noexcept try {
  const std::optional<std::string> text = body.text();
  if (!text) return {.outcome = Exchange::kBadBody};
  std::optional<Request> request = build_req_data(type, *text, body.wrapper());
  if (!request) return {.outcome = Exchange::kNotBuilt};

  Exchange exchange;
  exchange.code = send_and_parse_response(std::move(*request), exchange.reply);
  exchange.outcome = exchange.code == 0 ? Exchange::kAnswered : Exchange::kEngineFailed;
  return exchange;
} catch (...) {
  return {.outcome = Exchange::kNotBuilt};
}

bool post_request(RequestType type, const Body& body) noexcept try {
  const std::optional<std::string> text = body.text();
  std::optional<Request> request =
      text ? build_req_data(type, *text, body.wrapper()) : std::nullopt;
  if (request) fill_senddata_to_list(std::move(*request));
  return request.has_value();
} catch (...) {
  return false;
}

}  // namespace quorin
