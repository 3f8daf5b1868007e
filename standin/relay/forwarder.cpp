/*
 * Passes UDP datagrams between callers, who put a domain into each one, and listeners, who know
 * nothing of it. Toward a listener the domain picks the port and is cut out; toward the caller the
 * same block is put back. The route carries port and block from one direction to the other, so a
 * caller must be heard first.
 */
#include "standin/relay/forwarder.h"

#include "runtime/text.h"

namespace quorin::standin {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kDomainSize = 64;

// Places in the header. The mark and the framing flag are the top bits of their bytes.
constexpr size_t kModeByte = 3;
constexpr size_t kMarkByte = 8;
constexpr size_t kFramingByte = 12;

// The caller must have checked that the datagram reaches this far.
bool top_bit(std::string_view datagram, size_t place) {
  return (datagram[place] & 0x80) != 0;
}

}  // namespace

Forwarder::Forwarder(Directory directory, int port)
    : directory_(std::move(directory)),
      proxy_(port, [this](UdpProxy::Route& route, Toward toward, std::string_view datagram) {
        std::string result =
            toward == Toward::kServer ? to_listener(route, datagram) : to_caller(route, datagram);
        std::vector<UdpProxy::Delivery> deliveries;
        // An empty result means that the datagram is dropped.
        if (!result.empty()) deliveries.push_back({std::move(result)});
        return deliveries;
      }) {}

std::string Forwarder::to_listener(UdpProxy::Route& route, std::string_view datagram) {
  // Must come before the size check, which would count this short tag as unframed.
  if (datagram == "kasprel_xxx_udt") {
    record_.with([](ForwarderRecord& record) { ++record.tags; });
    return {};
  }
  // At least 81 bytes are needed, so that something follows the header and domain. The size is
  // tested before the flag is read.
  if (datagram.size() <= kHeaderSize + kDomainSize || !top_bit(datagram, kFramingByte)) {
    record_.with([](ForwarderRecord& record) { ++record.unframed; });
    return {};
  }

  const std::string_view block = datagram.substr(kHeaderSize, kDomainSize);
  const std::string domain(until_nul(block));
  const int listener_port = directory_(domain);
  record_.with([&](ForwarderRecord& record) {
    record.last_domain = domain;
    ++(listener_port != 0 ? record.forwarded : record.unroutable);
    if (listener_port != 0 && top_bit(datagram, kMarkByte)) ++record.marked;
  });
  if (listener_port == 0) return {};

  // Keeps all 64 bytes rather than the trimmed domain, so that replies carry the block exactly as
  // it came.
  route = {listener_port, std::string(block)};
  // A datagram of 100 bytes leaves with 36. The flag lies before the cut, so its place stays the
  // same, and only its top bit is cleared.
  std::string plain = std::string(datagram).erase(kHeaderSize, kDomainSize);
  plain[kFramingByte] &= 0x7F;
  return plain;
}

std::string Forwarder::to_caller(const UdpProxy::Route& route, std::string_view datagram) {
  // Also makes the header bytes read below certain to exist.
  if (datagram.size() <= kHeaderSize) return {};
  const bool handshake = datagram[0] == '\x80' && datagram[1] == 0;

  // A listener sends each handshake twice, and the plain copy has been passed on already.
  if (handshake && top_bit(datagram, kFramingByte)) return {};

  std::string framed = std::string(datagram).insert(kHeaderSize, route.label);
  // Only handshakes get their mode byte rewritten; other datagrams keep the listener's header.
  if (handshake) framed[kModeByte] = 1;
  return framed;
}

}  // namespace quorin::standin
