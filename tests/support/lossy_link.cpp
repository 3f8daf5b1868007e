/*
 * Decides for each datagram that the proxy carries whether it is lost, doubled or delayed. The
 * proxy calls carry() on its own thread, while a test changes the faults or reads the counts from
 * another, so a mutex guards what they share. Each direction draws from its own generator, so
 * traffic one way doesn't change what happens the other way.
 */
#include "tests/support/lossy_link.h"

namespace quorin::test {

LossyLink::LossyLink(int server_port, LinkFaults faults, unsigned seed)
    : server_port_(server_port),
      faults_(std::move(faults)),
      outward_(seed),
      back_(~seed),
      proxy_(0, [this](Proxy::Route& route, Toward toward, std::string_view datagram) {
        return carry(route, toward, datagram);
      }) {}

void LossyLink::set_faults(LinkFaults faults) {
  const std::lock_guard lock(mutex_);
  faults_ = std::move(faults);
}

void LossyLink::set_server_port(int port) {
  const std::lock_guard lock(mutex_);
  server_port_ = port;
}

LinkRecord LossyLink::seen() const {
  const std::lock_guard lock(mutex_);
  return record_;
}

std::vector<LossyLink::Proxy::Delivery> LossyLink::carry(Proxy::Route& route, Toward toward,
                                                         std::string_view datagram) {
  const std::lock_guard lock(mutex_);
  // Set for each datagram, so that a new port also reaches callers that already have a route.
  route.server_port = server_port_;
  ++record_.arrived;

  // Every datagram draws the same numbers, so that one fate doesn't shift the next.
  std::mt19937& random = toward == Toward::kServer ? outward_ : back_;
  // The generator gives 0 to 2^32 - 1, so a share of 0 never happens and a share of 1 always does.
  const auto happens = [&](double share) { return static_cast<double>(random()) < share * 0x1p32; };
  const bool lost = happens(faults_.loss);
  const bool duplicated = happens(faults_.duplication);
  const bool reordered = happens(faults_.reordering);
  const std::chrono::milliseconds held_back(1 + random() % 4);

  // drop_if is asked first, so it also sees a datagram that the draw has lost.
  if ((faults_.drop_if && faults_.drop_if(toward, datagram)) || lost) {
    ++record_.lost;
    return {};
  }
  std::vector<Proxy::Delivery> deliveries(duplicated ? 2 : 1,
                                          {std::string(datagram), faults_.delay});
  // Only the last copy is held back. With a delay of 10 ms and 3 ms more, a doubled datagram
  // arrives after 10 and 13 ms.
  if (reordered) deliveries.back().delay += held_back;
  record_.duplicated += duplicated ? 1 : 0;
  record_.reordered += reordered ? 1 : 0;
  return deliveries;
}

}  // namespace quorin::test
