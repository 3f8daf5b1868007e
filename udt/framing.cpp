#include "udt/framing.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace quorin {
namespace {

constexpr uint32_t kTopBit = 0x80000000;

size_t payloadOffset(Form form) {
  return CPacket::m_iPktHdrSize + (form == Form::kFramed ? CPacket::m_iPktDomainSize : 0);
}

uint32_t withTopBit(uint32_t word, bool set) {
  return set ? word | kTopBit : word & ~kTopBit;
}

// Between host and network order, which is the same step either way. Only whole words change.
void swapWords(void* bytes, size_t size) {
  for (char* at = static_cast<char*>(bytes); size >= 4; at += 4, size -= 4) {
    uint32_t word = 0;
    std::memcpy(&word, at, 4);
    word = htonl(word);
    std::memcpy(at, &word, 4);
  }
}

}  // namespace

std::string_view encodeDatagram(const CPacket& packet, Form form, bool marked,
                                const DomainBlock& domain, DatagramBuffer& buffer) {
  const size_t offset = payloadOffset(form);
  const auto length = static_cast<size_t>(packet.getLength());
  if (length > buffer.size() - offset) return {};

  auto header = packet.m_Header;
  header[2] = withTopBit(header[2], marked);
  header[3] = withTopBit(header[3], form == Form::kFramed);
  swapWords(header.data(), sizeof header);
  std::memcpy(buffer.data(), header.data(), sizeof header);
  if (form == Form::kFramed) std::memcpy(buffer.data() + sizeof header, domain, sizeof domain);

  std::copy_n(packet.getPayload(), length, buffer.data() + offset);
  if (packet.getFlag() == 1) swapWords(buffer.data() + offset, length);
  return {buffer.data(), offset + length};
}

std::optional<Form> formOfDatagram(std::string_view datagram, Form known) {
  if (datagram.size() <= CPacket::m_iPktHdrSize || datagram.size() > kMaxDatagramSize) {
    return std::nullopt;
  }
  const bool handshake = datagram[0] == '\x80' && datagram[1] == 0;
  if (handshake && datagram[3] == 0) return Form::kPlain;
  if (handshake && datagram[3] == 1 && known == Form::kPlain) return std::nullopt;
  return known;
}

std::optional<CPacket> decodeDatagram(std::string_view datagram, Form form,
                                      std::span<char> storage) {
  if (datagram.size() <= payloadOffset(form)) return std::nullopt;
  const std::string_view payload = datagram.substr(payloadOffset(form));
  if (payload.size() > storage.size()) return std::nullopt;

  CPacket packet;
  std::memcpy(packet.m_Header.data(), datagram.data(), CPacket::m_iPktHdrSize);
  swapWords(packet.m_Header.data(), CPacket::m_iPktHdrSize);
  payload.copy(storage.data(), payload.size());
  if (packet.getFlag() == 1) swapWords(storage.data(), payload.size());
  packet.setPayload(storage.data(), static_cast<int>(payload.size()));
  return packet;
}

}  // namespace quorin
