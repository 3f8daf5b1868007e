#include "standin/relay/web.h"

#include "runtime/text.h"

namespace quorin::standin {
namespace {

constexpr size_t kLargestPart = 65536;

}  // namespace

std::optional<WebQuery> read_web_query(Stream& client) {
  std::string bytes;
  while (!contains(bytes, "\r\n\r\n")) {
    if (bytes.size() > kLargestPart || !client.read_more(bytes)) return std::nullopt;
  }
  const size_t body_start = bytes.find("\r\n\r\n") + 4;
  std::string head = bytes.substr(0, body_start - 2);
  const size_t body_size = to_int(after(head, "\r\nContent-Length:").value_or("0"));
  if (body_size > kLargestPart || !client.read_at_least(bytes, body_start + body_size)) {
    return std::nullopt;
  }
  return WebQuery{std::move(head), bytes.substr(body_start, body_size)};
}

std::string web_response(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

}  // namespace quorin::standin
