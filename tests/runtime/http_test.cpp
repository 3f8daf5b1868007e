#include "runtime/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/support/scratch.h"

namespace quorin {
namespace {

// An address can come from a peer, and must not make us read the device's own files.
TEST(Http, SpeaksNoOtherScheme) {
  const test::ScratchDir dir;
  test::put_file(dir / "secret", "content");
  const HttpRequest request{.url = "file://" + dir / "secret", .timeout = std::chrono::seconds(5)};
  EXPECT_EQ(http_transfer(request, [](std::string_view) { return true; }),
            CURLE_UNSUPPORTED_PROTOCOL);
}

}  // namespace
}  // namespace quorin
