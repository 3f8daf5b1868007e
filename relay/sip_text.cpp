#include "relay/sip_text.h"

#include <algorithm>

#include "runtime/text.h"

namespace quorin {
namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr size_t kMaxCallId = 127;
constexpr std::string_view kAudio = "m=audio";
constexpr std::string_view kContact = "Contact:";
constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kHidden = " <hidden>";

// Removes the first line from `text` and returns it, with its line end if it has one.
std::string_view take_line(std::string_view& text) {
  const size_t feed = text.find('\n');
  const std::string_view line = text.substr(0, feed == kNone ? kNone : feed + 1);
  text.remove_prefix(line.size());
  return line;
}

size_t find_line(std::string_view text, std::string_view pattern) {
  for (std::string_view rest = text; !rest.empty(); take_line(rest)) {
    if (rest.starts_with(pattern)) return text.size() - rest.size();
  }
  return kNone;
}

// A body may quote headers, as that of a NOTIFY about a transfer does.
size_t find_header(std::string_view message, std::string_view pattern) {
  const size_t last_feed = std::min(message.find("\n\r\n"), message.find("\n\n"));
  return find_line(message.substr(0, last_feed), pattern);
}

// What stands between the pattern and the next CR LF, as a part of `message`. A bare line feed ends
// it early: the lines behind that are not this header's to replace.
std::optional<std::string_view> header_value(std::string_view message, std::string_view pattern) {
  const size_t start = find_header(message, pattern);
  if (start == kNone) return std::nullopt;
  const auto value = between(message.substr(start), pattern, "\r\n");
  return value ? std::optional(value->substr(0, value->find('\n'))) : std::nullopt;
}

// How much of a line may be shown, if it begins a header that holds credentials.
size_t credential_start(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == kNone) return kNone;
  const std::string_view name = trim_end(line.substr(0, colon), kBlanks);
  const bool secret =
      equals_ignore_case(name, "Authorization") || equals_ignore_case(name, "Proxy-Authorization");
  return secret ? colon + 1 : kNone;
}

// The same for "a=crypto:<tag> <suite> inline:<key>". The tag and the suite help to debug a call.
size_t media_key_start(std::string_view line) {
  constexpr std::string_view kCrypto = "a=crypto:";
  if (!equals_ignore_case(line.substr(0, kCrypto.size()), kCrypto)) return kNone;
  const size_t method = line.find(':', kCrypto.size());
  const size_t blank = method == kNone ? kNone : line.find_last_of(kBlanks, method);
  return blank == kNone ? kCrypto.size() : blank;
}

// "CSeq: 2 REGISTER" names the request that a response answers.
bool answers_register(std::string_view message) {
  if (!message.starts_with("SIP/2.0 ")) return false;
  const std::string_view method =
      trim_start(header_value(message, "CSeq:").value_or(""), " \t0123456789");
  return trim_end(method, kBlanks) == "REGISTER";
}

}  // namespace

std::string_view get_callid(std::string_view message) {
  return header_value(message, "Call-ID: ").value_or("").substr(0, kMaxCallId);
}

bool has_audio(std::string_view message) {
  return find_line(message, kAudio) != kNone;
}

bool is_answer(std::string_view message) {
  return message.starts_with("SIP/2.0 200");
}

bool ends_call(std::string_view message) {
  return message.starts_with("CANCEL") || message.starts_with("BYE");
}

void replace_rtp_port(std::string& message, int port) {
  const size_t line = find_line(message, kAudio);
  if (line == kNone) return;
  const size_t start = message.find_first_not_of(kBlanks, line + kAudio.size());
  if (start == kNone) return;
  const size_t end = std::min(message.find_first_not_of("0123456789", start), message.size());
  if (end > start) message.replace(start, end - start, std::to_string(port));
}

void replace_sdp_ip(std::string& message, std::string_view pattern, std::string_view value) {
  std::string result;
  result.reserve(message.size());
  for (std::string_view rest = message; !rest.empty();) {
    const std::string_view line = take_line(rest);
    if (line.starts_with(pattern)) {
      result.append(pattern).append(" ").append(value).append("\r\n");
    } else {
      result += line;
    }
  }
  message = std::move(result);
}

void replace_contact(std::string& message, std::string_view pattern, std::string_view line) {
  const size_t start = find_header(message, pattern);
  const size_t feed = message.find('\n', start);
  if (feed != kNone) message.replace(start, feed + 1 - start, line);
}

void replace_contact_len(std::string& message, std::string_view pattern, int delta) {
  const auto value = header_value(message, pattern);
  if (!value) return;
  const std::string number = std::to_string(int64_t{to_int(*value)} + delta);
  message.replace(value->data() - message.data(), value->size(), number);
}

void redirect_media(std::string& message, std::string_view host, int port) {
  const auto before = std::ssize(message);
  replace_rtp_port(message, port);
  replace_sdp_ip(message, "c=IN IP4", host);
  replace_contact_len(message, "Content-Length: ", static_cast<int>(std::ssize(message) - before));
}

void add_relay_headers(std::string& message, std::string_view sourceip) {
  if (!message.starts_with("REGISTER") && !message.starts_with("INVITE")) return;
  const size_t contact = find_header(message, kContact);
  if (contact == kNone) return;
  message.insert(contact, "SourceIP: " + std::string(sourceip) + "\r\nQuorinType: QCS\r\n");
}

void redirect_contact(std::string& message, bool ipv6) {
  if (answers_register(message)) return;
  replace_contact(message, kContact,
                  format("Contact:<sip:%s:%d>\r\n", ipv6 ? "[::1]" : "127.0.0.1", kLocalSipPort));
}

std::string redact_sip(std::string_view message) {
  std::string shown;
  shown.reserve(message.size());
  bool in_credential = false;
  while (!message.empty()) {
    const std::string_view line = take_line(message);
    // A line that begins with a blank continues the header above it.
    if (in_credential && kBlanks.find(line.front()) != kNone) continue;
    const size_t credential = credential_start(line);
    in_credential = credential != kNone;
    const size_t secret = in_credential ? credential : media_key_start(line);
    shown += line.substr(0, secret);
    if (secret != kNone) shown.append(kHidden).append(line.substr(trim_end(line, "\r\n").size()));
  }
  return shown;
}

}  // namespace quorin
