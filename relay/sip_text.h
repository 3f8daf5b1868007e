// Reading and rewriting SIP messages and their SDP, as text. A pattern matches in its exact case
// and only at the start of a line; one that names a header, only above the body. Without a match
// the message stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace quorin {

inline constexpr int kLocalSipPort = 3333;
inline constexpr size_t kMaxSipMessage = 4095;

// At most 127 characters; empty when there is none.
std::string_view get_callid(std::string_view message);

bool has_audio(std::string_view message);
// A 200 response. Only the start line tells: any other line may hold a caller's own words.
bool is_answer(std::string_view message);
bool ends_call(std::string_view message);

// The port of the first audio line.
void replace_rtp_port(std::string& message, int port);

// Every line that begins with the pattern becomes the pattern, a blank and the value.
void replace_sdp_ip(std::string& message, std::string_view pattern, std::string_view value);

// The first such header gives way to `line`, which brings its own line end.
void replace_contact(std::string& message, std::string_view pattern, std::string_view line);

// Adds `delta` to the number in the first such header.
void replace_contact_len(std::string& message, std::string_view pattern, int delta);

// Points the audio at a port of the relay, and keeps Content-Length true.
void redirect_media(std::string& message, std::string_view host, int port);

// Tells the relay, in a REGISTER or INVITE that has a Contact, where the client is.
void add_relay_headers(std::string& message, std::string_view sourceip);

// Makes the app send the rest of the dialogue to our local port as well. A registrar's answer
// keeps its Contact lines: the SIP stack finds its own binding there, and the expiry granted.
void redirect_contact(std::string& message, bool ipv6);

// The message for the log: without credentials and media keys, in whatever case they are written.
std::string redact_sip(std::string_view message);

}  // namespace quorin
