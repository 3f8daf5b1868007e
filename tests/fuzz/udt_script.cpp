/*
 * Turns a script into datagrams. steps_of cuts each line into a verb and its arguments, and
 * ScriptedPeer reads these as numbers, relative to its own state where a letter says so, and
 * builds the packet. Steps are views into the script, which must outlive them. Text that does not
 * parse counts as 0 and is no error.
 */
#include "tests/fuzz/udt_script.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "runtime/text.h"

namespace quorin::fuzz {
namespace {

constexpr std::pair<std::string_view, int> kControlTypes[] = {
    {"shake", CPacket::kHandshake},
    {"alive", CPacket::kKeepAlive},
    {"ack", CPacket::kAck},
    {"loss", CPacket::kLossReport},
    {"slow", CPacket::kCongestionWarning},
    {"bye", CPacket::kShutdown},
    {"ack2", CPacket::kAckOfAck},
    {"drop", CPacket::kDropRequest},
    {"error", CPacket::kPeerError},
    {"user", CPacket::kUserDefined},
};

uint32_t value_of(std::string_view digits, int base) {
  // from_chars leaves the value alone when it fails, hence the 0. With 64 bits, both "-1" and
  // "4294967295" end as 0xFFFFFFFF.
  int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  return static_cast<uint32_t>(value);
}

void append_word(std::string& bytes, uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(word >> shift);
}

std::string header(uint32_t first, uint32_t second, const ScriptedPeer& peer) {
  std::string bytes;
  for (const uint32_t word : {first, second, 0U, static_cast<uint32_t>(peer.destination)}) {
    append_word(bytes, word);
  }
  if (peer.form == Form::kFramed) bytes.append(CPacket::m_iPktDomainSize, '\0');
  return bytes;
}

std::string raw_bytes(const Step& step) {
  std::string bytes;
  for (const std::string_view digits : step.arguments) {
    // An odd digit at the end makes a byte of its own: "abc" gives 0xab and 0x0c.
    for (size_t at = 0; at < digits.size(); at += 2) {
      bytes += static_cast<char>(value_of(digits.substr(at, 2), 16));
    }
  }
  return bytes;
}

}  // namespace

std::vector<Step> steps_of(std::string_view script, size_t limit) {
  std::vector<Step> steps;
  for (const std::string_view line : split(script, '\n')) {
    const std::vector<std::string_view> words = split(line, ' ');
    if (words.empty() || steps.size() == limit) continue;
    steps.push_back({words.front(), {words.begin() + 1, words.end()}});
  }
  return steps;
}

int32_t ScriptedPeer::number(const Step& step, size_t index) const {
  if (index >= step.arguments.size()) return 0;
  std::string_view text = step.arguments[index];
  const char letter = text.front();
  // Any lower-case letter is cut off, even one without a meaning: "x5" is 5, and "p0x10" is 16
  // after the peer's first number.
  if (letter >= 'a') text.remove_prefix(1);
  const uint32_t value = text.starts_with("0x") ? value_of(text.substr(2), 16) : value_of(text, 10);
  switch (letter) {
    case 'p':
      return CSeqNo::incseq(peer_seq, value);
    case 'o':
      return CSeqNo::incseq(own_seq, value);
    case 'r':
      return CSeqNo::incseq(own_seq, value) | kRangeStart;
    case 'c':
      return static_cast<int32_t>(cookie + value);
    default:
      return static_cast<int32_t>(value);
  }
}

std::optional<std::string> ScriptedPeer::datagram(const Step& step) const {
  if (step.verb == "raw") return raw_bytes(step);
  if (step.verb == "data") {
    const int32_t sequence = CSeqNo::wrap(number(step, 0));
    return header(sequence, number(step, 1), *this) + payload(sequence);
  }
  for (const auto& [verb, type] : kControlTypes) {
    if (verb != step.verb) continue;
    // The relay marks a handshake that it has framed.
    const uint32_t mark = type == CPacket::kHandshake && form == Form::kFramed ? 1 : 0;
    std::string bytes = header(0x80000000 | type << 16 | mark, number(step, 0), *this);
    // At least one word follows the header, so a bare "alive" carries a single 0.
    for (size_t i = 1; i < std::max<size_t>(step.arguments.size(), 2); ++i) {
      append_word(bytes, number(step, i));
    }
    return bytes;
  }
  return std::nullopt;
}

// Every third is short, which asks for an acknowledgement at once.
std::string ScriptedPeer::payload(int32_t sequence) const {
  // Sequence 5 gives 4 + 5 = 9 bytes and sequence 6 gives payload_size. The 4 leaves room for the
  // number copied in below; payload_size must do so too.
  std::string bytes(sequence % 3 == 2 ? 4 + sequence % 41 : payload_size,
                    static_cast<char>(sequence));
  // A reader of messages learns from these first bytes which packet it has got.
  std::memcpy(bytes.data(), &sequence, sizeof sequence);
  return bytes;
}

}  // namespace quorin::fuzz
