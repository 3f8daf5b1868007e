// As much of HTTP as the directory and the downloads need: one request for each connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "standin/relay/listener.h"

namespace quorin::standin {

struct WebQuery {
  std::string head;  // the request line and the headers, each with its line end
  std::string body;
};

std::optional<WebQuery> read_web_query(Stream& client);

// `status` is the code with its words, such as "200 OK".
std::string web_response(std::string_view status, std::string_view body);

}  // namespace quorin::standin
