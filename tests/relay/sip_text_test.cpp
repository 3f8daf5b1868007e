/*
 * Checks the functions that read and rewrite the text of SIP messages, without sockets or tasks.
 * Most tests hand a table of messages to one helper, which applies a rewrite to each and compares
 * the whole result, so an unwanted change anywhere in the message shows up. Many cases are near
 * misses: a header name inside a longer one, a header-like line in the body, or a line with no
 * end. Such text must come through untouched or give an empty result.
 */
#include "relay/sip_text.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorin {
namespace {

// A case with one string expects no change, because the second member defaults to the first. That
// default needs the members in this order.
struct Rewrite {
  std::string before;
  std::string after = before;
};

void expect_rewrites(const std::function<void(std::string&)>& rewrite,
                     std::initializer_list<Rewrite> cases) {
  for (const Rewrite& c : cases) {
    // The rewrite works on a copy, so that a failure can still show the text it started from.
    std::string message = c.before;
    rewrite(message);
    EXPECT_EQ(message, c.after) << "from " << c.before;
  }
}

TEST(SipText, CallIdIsTheHeaderOfThatNameAlone) {
  // The name must begin a line, so X-Call-ID doesn't count. The value is cut to 127 characters, a
  // line without its end gives nothing, and the search stops at the blank line before the body.
  const std::pair<std::string, std::string> cases[] = {
      {"BYE\r\nCall-ID: a@b\r\n\r\n", "a@b"},
      {"BYE\r\nX-Call-ID: other\r\nCall-ID: a@b\r\n", "a@b"},
      {"BYE\r\nCall-ID: " + std::string(200, 'c') + "\r\n", std::string(127, 'c')},
      {"BYE\r\nCall-ID: unfinished", ""},
      {"NOTIFY\r\n\r\nCall-ID: quoted\r\n", ""},
  };
  for (const auto& [message, callid] : cases) EXPECT_EQ(get_callid(message), callid) << message;
}

TEST(SipText, AnAnswerIsKnownByItsStartLineAlone) {
  // The status code decides and not the phrase, so "200 Fine" is an answer. A bare "200 OK" is
  // none, as it lacks the protocol version in front.
  const std::pair<std::string, bool> cases[] = {
      {"SIP/2.0 200 OK\r\nCSeq: 1 INVITE\r\n", true},
      {"SIP/2.0 200 Fine\r\n", true},
      {"SIP/2.0 183 Session Progress\r\nSubject: 200 OK\r\n", false},
      {"INVITE sip:100@app SIP/2.0\r\nFrom: \"200 OK\" <sip:300@pbx>\r\n", false},
      {"INVITE sip:100@app SIP/2.0\r\n\r\nv=0\r\ns=200 OK\r\n", false},
      {"200 OK", false},
  };
  for (const auto& [message, answer] : cases) EXPECT_EQ(is_answer(message), answer) << message;
}

TEST(SipText, OnlyThePortOfTheFirstAudioLineChanges) {
  // The digits after "m=audio " are replaced and the rest of the line stays, including a port
  // count such as "/2". Later audio lines and other media keep their ports, and a line without a
  // number is left as it is.
  expect_rewrites([](std::string& message) { replace_rtp_port(message, 40002); },
                  {{"m=audio 4000 RTP/AVP 0 8\r\na=x\r\n", "m=audio 40002 RTP/AVP 0 8\r\na=x\r\n"},
                   {"m=audio 9 UDP/TLS/RTP/SAVP 0\r\n", "m=audio 40002 UDP/TLS/RTP/SAVP 0\r\n"},
                   {"m=audio 9 udptl t38\r\nm=video 7 RTP/AVP 96\r\n",
                    "m=audio 40002 udptl t38\r\nm=video 7 RTP/AVP 96\r\n"},
                   {"m=audio 4000/2 RTP/AVP\r\nm=audio 5 RTP/AVP",
                    "m=audio 40002/2 RTP/AVP\r\nm=audio 5 RTP/AVP"},
                   {"s=m=audio 1\r\nm=audio 2", "s=m=audio 1\r\nm=audio 40002"},
                   {"m=video 7 RTP/AVP 96\r\n"},
                   {"m=audio RTP/AVP 0\r\n"},
                   {"m=audio "}});
}

TEST(SipText, EveryIpv4ConnectionLineGetsTheAddress) {
  // Lines that begin with the given prefix are replaced up to their end and closed with CRLF, even
  // if they ended in a bare line feed or in nothing. The o= line and a match in the middle of a
  // line stay.
  expect_rewrites([](std::string& message) { replace_sdp_ip(message, "c=IN IP4", "192.0.2.1"); },
                  {{"o=- 1 1 IN IP4 10.0.0.2\r\nc=IN IP4 10.0.0.2\r\nt=0\r\nc=IN IP4 h\na=x",
                    "o=- 1 1 IN IP4 10.0.0.2\r\nc=IN IP4 192.0.2.1\r\nt=0\r\n"
                    "c=IN IP4 192.0.2.1\r\na=x"},
                   {"t=0\r\nc=IN IP4 10.0.0.2", "t=0\r\nc=IN IP4 192.0.2.1\r\n"},
                   {"c=IN IP6 ::1\r\n"},
                   {"a=altc=IN IP4 10.0.0.2\r\n"}});
}

TEST(SipText, ContentLengthFollowsTheBody) {
  // 19 and 24 bytes, 43 together. The new address and the new port are each one character longer,
  // so the moved body has 45.
  const std::string sdp = "c=IN IP4 10.0.0.2\r\nm=audio 4000 RTP/AVP 0\r\n";
  const std::string moved = "c=IN IP4 192.0.2.1\r\nm=audio 40002 RTP/AVP 0\r\n";
  const std::string filler = "a=" + std::string(3000, 'x') + "\r\n";
  // The header is shifted by the growth of the body, not counted anew: a claimed 2147483647
  // becomes 2147483649, though the body has 45 bytes. That case also needs more than a signed
  // 32-bit integer. A shorter address lowers the value, from 26 to 20, and a message without the
  // header gets none.
  expect_rewrites(
      [](std::string& message) { redirect_media(message, "192.0.2.1", 40002); },
      {{"INVITE\r\nContent-Length:    43\r\n\r\n" + sdp,
        "INVITE\r\nContent-Length: 45\r\n\r\n" + moved},
       {"INVITE\r\nX-Content-Length: 1\r\nContent-Length: 3047\r\n\r\n" + filler + sdp,
        "INVITE\r\nX-Content-Length: 1\r\nContent-Length: 3049\r\n\r\n" + filler + moved},
       {"INVITE\r\nContent-Length: 26\r\n\r\nc=IN IP4 192.168.100.100\r\n",
        "INVITE\r\nContent-Length: 20\r\n\r\nc=IN IP4 192.0.2.1\r\n"},
       {"INVITE\r\nContent-Length: 2147483647\r\n\r\n" + sdp,
        "INVITE\r\nContent-Length: 2147483649\r\n\r\n" + moved},
       {"INVITE\r\n\r\n" + sdp, "INVITE\r\n\r\n" + moved}});
}

TEST(SipText, RelayHeadersGoAboveTheContactOfARegisterOrInvite) {
  const std::string added = "SourceIP: 203.0.113.7\r\nQuorinType: QCS\r\n";
  // The start line must be the request itself, so an answer whose CSeq names INVITE is left alone.
  // Accept-Contact is no Contact: without a real one there is nowhere to put the headers.
  expect_rewrites(
      [](std::string& message) { add_relay_headers(message, "203.0.113.7"); },
      {{"REGISTER a\r\nContact: <b>\r\n\r\n", "REGISTER a\r\n" + added + "Contact: <b>\r\n\r\n"},
       {"INVITE a\r\nAccept-Contact: *\r\nContact: <b>\r\n",
        "INVITE a\r\nAccept-Contact: *\r\n" + added + "Contact: <b>\r\n"},
       {"REGISTER a\r\nAccept-Contact: *\r\n\r\n"},
       {"SIP/2.0 200 OK\r\nCSeq: 1 INVITE\r\nContact: <b>\r\n\r\n"}});
}

TEST(SipText, TheFirstContactNamesTheLocalPortExceptInARegistrarsAnswer) {
  const std::string local = "Contact:<sip:127.0.0.1:3333>\r\n";
  // The whole line is replaced, including parameters such as expires. A second Contact, one in the
  // body and one without a line end all stay.
  expect_rewrites([](std::string& message) { redirect_contact(message, false); },
                  {{"OK\r\nContact: <a>;expires=60\r\nContact: <b>\r\n\r\n",
                    "OK\r\n" + local + "Contact: <b>\r\n\r\n"},
                   {"OK\r\nAccept-Contact: *\r\nContact: <a>\r\n\r\nbody",
                    "OK\r\nAccept-Contact: *\r\n" + local + "\r\nbody"},
                   {"NOTIFY\r\nContent-Length: 14\r\n\r\nContact: <a>\r\n"},
                   {"OK\r\nContact: <unfinished"}});
  // A registrar lists the bindings with the expiry that it grants each.
  const std::string bindings = "Contact: <sip:1001@10.0.0.2>;expires=30\r\nContact: <b>\r\n\r\n";
  // Two things together mark a registrar's answer: a status line at the start and REGISTER as the
  // method in CSeq, with loose spacing allowed. The REGISTER request itself, or the word in some
  // other header, doesn't qualify, and the first Contact is replaced as usual.
  expect_rewrites(
      [](std::string& message) { redirect_contact(message, false); },
      {{"SIP/2.0 200 OK\r\nCSeq: 2 REGISTER\r\n" + bindings},
       {"SIP/2.0 423 Interval Too Brief\r\nCSeq:7 REGISTER \r\n" + bindings},
       {"REGISTER sip:pbx SIP/2.0\r\nCSeq: 2 REGISTER\r\n" + bindings,
        "REGISTER sip:pbx SIP/2.0\r\nCSeq: 2 REGISTER\r\n" + local + "Contact: <b>\r\n\r\n"},
       {"SIP/2.0 200 OK\r\nCSeq: 2 INVITE\r\nX: REGISTER\r\n" + bindings,
        "SIP/2.0 200 OK\r\nCSeq: 2 INVITE\r\nX: REGISTER\r\n" + local + "Contact: <b>\r\n\r\n"}});
  // The flag chooses the IPv6 loopback.
  expect_rewrites([](std::string& message) { redirect_contact(message, true); },
                  {{"OK\r\nContact: <a>\r\n", "OK\r\nContact:<sip:[::1]:3333>\r\n"}});
}

TEST(SipText, TheLogGetsNoCredentialAndNoMediaKey) {
  // Header names match in any case and with a space before the colon, and folded lines belong to
  // the value they continue, so they are hidden with it. A value cut off in the middle is hidden
  // too. In a crypto line the suite stays readable where "inline:" marks the start of the key;
  // where it doesn't, everything after the colon goes. A server's challenge is left as it is.
  expect_rewrites(
      [](std::string& message) { message = redact_sip(message); },
      {{"A\r\nAuthorization: Digest response=\"1\"\r\nTo: b\r\n",
        "A\r\nAuthorization: <hidden>\r\nTo: b\r\n"},
       {"proxy-AUTHORIZATION : Digest a=1,\r\n\tresponse=2,\r\n b=3\r\nTo: b\r\n c\r\n",
        "proxy-AUTHORIZATION : <hidden>\r\nTo: b\r\n c\r\n"},
       {"Authorization: Digest cut sho", "Authorization: <hidden>"},
       {"a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:KEY|2^20|1:4;inline:KEY FEC_KEY=inline:K\r\na=x",
        "a=crypto:1 AES_CM_128_HMAC_SHA1_80 <hidden>\r\na=x"},
       {"a=crypto:1 SUITE KEY\na=crypto:inline:KEY", "a=crypto: <hidden>\na=crypto: <hidden>"},
       {"WWW-Authenticate: Digest nonce=\"1\"\r\n\r\n"}});
}

}  // namespace
}  // namespace quorin
