// One HTTP or HTTPS transfer. TLS checks are always on, no other scheme is spoken, and no redirect
// is followed.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin {

struct HttpRequest {
  std::string url;
  std::chrono::milliseconds timeout;  // of the whole transfer
  std::vector<std::string> headers;
  std::string post_body;             // empty for a GET
  std::string credential;            // user:password for basic authentication, or empty
  bool only_success_status = false;  // any final status but 2xx fails, and its body is dropped
  int stop_fd = -1;                  // the transfer is given up as soon as this becomes readable
};

// Blocks, and hands the answer's body to `take` piece by piece; a refused piece fails the transfer.
// Returns libcurl's result code, 0 for success. Once the exit has begun, a transfer is given up
// within moments, and none starts (CURLE_ABORTED_BY_CALLBACK).
int http_transfer(const HttpRequest& request, const std::function<bool(std::string_view)>& take);

}  // namespace quorin
