// What the relay sends: tunnel frames, replies, and SIP.
#include <algorithm>
#include <cctype>

#include "relay/ciphers.h"
#include "relay/control.h"
#include "relay/directory.h"
#include "relay/frames.h"
#include "relay/json_text.h"
#include "relay/sip_text.h"
#include "runtime/cipher.h"
#include "runtime/json.h"
#include "runtime/text.h"
#include "tests/fuzz/targets.h"

namespace quorin::fuzz {
namespace {

struct Received {
  std::vector<std::pair<uint32_t, std::string>> frames;
  bool in_step = true;

  bool operator==(const Received&) const = default;
};

Received reassemble(const std::vector<std::string_view>& reads) {
  Reassembly reassembly;
  Received received;
  for (const std::string_view bytes : reads) {
    const bool in_step = reassembly.feed(bytes, [&](const TunnelData& frame) {
      received.frames.emplace_back(frame.frametype, frame.payload);
    });
    FUZZ_CHECK(received.in_step || !in_step);
    FUZZ_CHECK(reassembly.buffered() < kFrameHeaderSize + kMaxReceivedPayload);
    received.in_step = in_step;
  }
  return received;
}

// The text of each frame that can be decrypted.
std::vector<std::string> read_tunnel(std::string_view stream) {
  const Received received = reassemble({stream});
  FUZZ_CHECK(reassemble(short_reads(stream)) == received);
  std::vector<std::string> texts;
  for (const auto& frame : received.frames) {
    const auto cipher = sip_ciphertext(frame.second);
    if (auto text = aes_pkcs5_decrypt(cipher.value_or(""), kAesKey)) texts.push_back(*text);
  }
  return texts;
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Wherever in the message a line begins, a secret that is put there does not show.
void check_redaction(std::string_view message) {
  constexpr std::string_view kSecret = "\x01secret\x02";
  constexpr std::string_view kLines[] = {
      "Authorization: Digest response=\x01secret\x02\r\n",
      "PROXY-AUTHORIZATION\t: Digest nonce=\"1\",\r\n response=\x01secret\x02\r\n",
      "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:\x01secret\x02|2^20|1:4\r\n",
  };
  if (contains(message, kSecret)) return;
  std::string planted;
  size_t count = 0;
  for (const char c : message) {
    planted += c;
    if (c == '\n') planted += kLines[++count % std::size(kLines)];
  }
  FUZZ_CHECK(!contains(redact_sip(planted), kSecret));

  const std::string lower = lower_case(message);
  if (!contains(lower, "authorization") && !contains(lower, "a=crypto:")) {
    FUZZ_CHECK(redact_sip(message) == message);
  }
}

struct Parts {
  std::string_view head;  // with the end of its last line
  std::string_view body;
};

// Nothing unless every line of the head ends in CR LF, and none of them looks like SDP.
std::optional<Parts> well_formed(std::string_view message) {
  const auto body = after(message, "\r\n\r\n");
  if (!body) return std::nullopt;
  const std::string_view head = message.substr(0, message.size() - body->size() - 2);
  if (contains(replace_all(head, "\r\n", " "), "\n")) return std::nullopt;
  if (contains(head, "m=audio") || contains(head, "c=IN IP4")) return std::nullopt;
  return Parts{head, *body};
}

bool has_true_length(const Parts& parts) {
  return between(parts.head, "\r\nContent-Length: ", "\r\n") == std::to_string(parts.body.size());
}

void check_rewriting(std::string_view original) {
  std::string message(original);
  redirect_media(message, "192.0.2.1", 40000);
  const std::string redirected = message;
  add_relay_headers(message, "192.0.2.2");
  redirect_contact(message, original.size() % 2 == 0);
  FUZZ_CHECK(has_audio(message) == has_audio(original));
  FUZZ_CHECK(ends_call(message) == ends_call(original));

  const auto before = well_formed(original);
  if (!before) return;
  const Parts now = well_formed(message).value();
  FUZZ_CHECK(get_callid(message) == get_callid(original));
  FUZZ_CHECK(now.body == after(redirected, "\r\n\r\n"));
  if (has_true_length(*before) && !original.starts_with("Content-Length: ")) {
    FUZZ_CHECK(has_true_length(now));
  }
}

}  // namespace

// The input is the stream itself; then a stream of its paragraphs as SIP frames; then the inside of
// a cipher text, with its pad.
void tunnel_frames(std::string_view input) {
  read_tunnel(input);

  std::string stream;
  std::vector<std::string> sent;
  for (const std::string_view paragraph : paragraphs(until_nul(input))) {
    const auto frame = pack_tunnel_sip_data("SN1", paragraph, kAesKey);
    if (!frame) continue;
    stream += *frame + pack_tunnel_heartbeat_data();
    sent.emplace_back(paragraph);
  }
  FUZZ_CHECK(read_tunnel(stream) == sent);

  const std::string cipher = aes_cbc(Direction::kEncrypt, input, kAesKey).value_or("");
  for (const auto& text :
       {aes_pkcs5_decrypt(cipher, kAesKey), decrypt_whole_reply(cipher, kAesKey)}) {
    if (text) FUZZ_CHECK(until_nul(input).starts_with(*text));
  }
}

// The input is the text of a reply: of the directory, of the tunnel port and of the control port.
void relay_replies(std::string_view input) {
  RelayBlock relay{.pbxidentify = "SN1"};
  int expire = 0;
  read_directory_reply(until_nul(input), relay, expire);
  FUZZ_CHECK(is_terminated(relay.qcsip) && is_terminated(relay.qcslocalip));
  FUZZ_CHECK(is_terminated(relay.pbxidentify) && relay.pbxidentify[0] != '\0');

  const AuthReply auth = read_auth_reply(input);
  FUZZ_CHECK(auth.sipaeskey.size() == (auth.result == AuthReply::kAccepted ? kAesBlockSize : 0));
  FUZZ_CHECK(read_rtp_reply(input).rtphost.size() < 64);
  if (const auto download = read_download_reply(input)) {
    FUZZ_CHECK(!download->url.empty() && download->tcpport > 0);
  }

  // A Call-ID is the far side's to choose, and must stay one value in our request.
  const std::string_view callid = until_nul(input);
  const Json request = parse_json(rtp_request_text({"device", "SN1", 1}, callid));
  FUZZ_CHECK(request && cJSON_GetArraySize(request.get()) == 5);
  FUZZ_CHECK(view(cJSON_GetStringValue(cJSON_GetObjectItem(request.get(), "callid"))) == callid);
}

// The input is a SIP message.
void sip_text(std::string_view input) {
  input = until_nul(input);
  FUZZ_CHECK(get_callid(input).size() < 128);
  check_rewriting(input);
  check_redaction(input);
}

}  // namespace quorin::fuzz
