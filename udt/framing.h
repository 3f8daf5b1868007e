// Packets as datagrams, with or without the relay framing.
//
//   plain    header | payload
//   framed   header | domain block | payload
//
// The top bit of a sent header's destination says "framed", and that of its timestamp is the mark.
// A receiver heeds neither: it learns the peer's form from handshakes.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "udt/packet.h"

namespace quorin {

enum class Form { kFramed = 0, kPlain = 1 };

using DomainBlock = char[CPacket::m_iPktDomainSize];
using DatagramBuffer = std::array<char, kMaxDatagramSize>;

// Sent alone on a relay link, ahead of every packet with a payload of a handshake's size.
constexpr std::string_view kTagDatagram = "kasprel_xxx_udt";

// The datagram, within `buffer`; empty when it would not fit.
std::string_view encodeDatagram(const CPacket& packet, Form form, bool marked,
                                const DomainBlock& domain, DatagramBuffer& buffer);

// The form of a datagram from a peer that has so far used `known`; nothing when it is to be
// dropped.
std::optional<Form> formOfDatagram(std::string_view datagram, Form known);

// The packet, with its payload in `storage`; nothing when it has none, or one that doesn't fit.
std::optional<CPacket> decodeDatagram(std::string_view datagram, Form form,
                                      std::span<char> storage);

}  // namespace quorin
