#include "runtime/http.h"

#include <curl/curl.h>

#include <array>

#include "runtime/ending.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace quorin {
namespace {

using Taker = std::function<bool(std::string_view)>;
using HeaderList = Owned<curl_slist, curl_slist_free_all>;

struct Sink {
  CURL* curl;
  const Taker* take;
  bool only_success_status;
};

bool answered_with_success(CURL* curl) {
  long status = 0;
  return curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 &&
         status <= 299;
}

size_t deliver(char* data, size_t size, size_t count, void* sink) noexcept try {
  const Sink& to = *static_cast<const Sink*>(sink);
  // Only a 2xx body is what was asked for; a redirect's is a page about it.
  if (to.only_success_status && !answered_with_success(to.curl)) return 0;
  return (*to.take)({data, size * count}) ? size * count : 0;
} catch (...) {
  return 0;
}

bool append_header(HeaderList& list, const std::string& header) {
  curl_slist* head = curl_slist_append(list.get(), header.c_str());
  if (!list) list.reset(head);
  return head != nullptr;
}

// Returns the code of the first option that was refused: none may be lost silently.
CURLcode configure(CURL* curl, const HttpRequest& request, curl_slist* headers, const Sink& sink) {
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_PROXY, "");  // libcurl would otherwise take one from the environment
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  set(CURLOPT_FAILONERROR, request.only_success_status ? 1L : 0L);
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_WRITEFUNCTION, deliver);
  set(CURLOPT_WRITEDATA, &sink);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!view(settings::kCaFile).empty()) {
    set(CURLOPT_CAINFO, settings::kCaFile);
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);  // not every TLS back end has a directory
  }
  if (!request.post_body.empty()) set(CURLOPT_POSTFIELDS, request.post_body.c_str());
  if (!request.credential.empty()) {
    set(CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    set(CURLOPT_USERPWD, request.credential.c_str());
  }
  return code;
}

// Through the multi interface always, so that the exit gives the transfer up at once wherever it
// waits: TLS is OpenSSL, which tears itself down right after.
CURLcode perform_until_stopped(CURL* curl, int stop_fd) {
  const Owned<CURLM, curl_multi_cleanup> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_FAILED_INIT;
  constexpr int kLongestWaitMs = 1000;  // libcurl shortens it to its own next time-out
  std::array<curl_waitfd, 2> stops{};
  unsigned count_of_stops = 0;
  for (const int fd : {exit_signal_fd(), stop_fd}) {
    if (fd >= 0) stops[count_of_stops++] = {.fd = fd, .events = CURL_WAIT_POLLIN, .revents = 0};
  }
  const auto stopped = [&] {
    if (exit_has_begun()) return true;
    for (unsigned i = 0; i < count_of_stops; ++i) {
      if (stops[i].revents != 0) return true;
    }
    return false;
  };
  int count = 0;
  while (!stopped() && curl_multi_perform(multi.get(), &count) == CURLM_OK && count > 0) {
    if (curl_multi_poll(multi.get(), stops.data(), count_of_stops, kLongestWaitMs, nullptr) !=
        CURLM_OK) {
      break;
    }
  }
  const CURLMsg* done = curl_multi_info_read(multi.get(), &count);
  const CURLcode code = done != nullptr ? done->data.result : CURLE_ABORTED_BY_CALLBACK;
  // A name lookup can't be broken off, and libcurl would wait here for its thread, which is in the
  // system's resolver and not in OpenSSL: at the exit, that thread is left to the process's end.
  if (exit_has_begun()) curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
  curl_multi_remove_handle(multi.get(), curl);
  return code;
}

}  // namespace

int http_transfer(const HttpRequest& request, const Taker& take) {
  // For the whole transfer, its set-up and clean-up included.
  const CryptoUse use;
  if (!use) return CURLE_ABORTED_BY_CALLBACK;
  // Once for the process and never undone: the host may be using libcurl too.
  static const CURLcode set_up = curl_global_init(CURL_GLOBAL_ALL);
  if (set_up != CURLE_OK) return set_up;

  HeaderList headers;
  for (const std::string& header : request.headers) {
    if (!append_header(headers, header)) return CURLE_OUT_OF_MEMORY;
  }
  const Owned<CURL, curl_easy_cleanup> curl(curl_easy_init());
  if (!curl) return CURLE_FAILED_INIT;
  const Sink sink{curl.get(), &take, request.only_success_status};
  const CURLcode set = configure(curl.get(), request, headers.get(), sink);
  if (set != CURLE_OK) return set;
  const CURLcode code = perform_until_stopped(curl.get(), request.stop_fd);
  // An answer without a body, such as a 304, never reached deliver().
  const bool answered = code == CURLE_OK || code == CURLE_WRITE_ERROR;
  if (request.only_success_status && answered && !answered_with_success(curl.get())) {
    return CURLE_HTTP_RETURNED_ERROR;
  }
  return code;
}

}  // namespace quorin
