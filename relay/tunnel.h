// The tunnel that is up, as the threads that write to it or cut it see it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "relay/frames.h"
#include "relay/sockets.h"
#include "relay/task.h"
#include "runtime/descriptor.h"

namespace quorin {

// Which PBX a tunnel is for, and at which relay.
struct Route {
  Endpoint relay;
  std::string pbxidentify;

  bool operator==(const Route&) const = default;
};

// One authenticated connection. Whoever uses it holds a reference, so its descriptor is never
// closed under a user, and its SIP key is never paired with another connection.
class Tunnel {
 public:
  Tunnel(Descriptor socket, std::string pbxidentify, AuthReply granted)
      : socket_(std::move(socket)),
        pbxidentify_(std::move(pbxidentify)),
        granted_(std::move(granted)) {}

  int fd() const { return socket_.get(); }
  const std::string& pbxidentify() const { return pbxidentify_; }
  const std::string& sipaeskey() const { return granted_.sipaeskey; }
  const std::string& sourceip() const { return granted_.sourceip; }

  // Writes the whole frame, with no other writer's bytes between, and returns its size; or cuts the
  // tunnel, since nothing can follow half a frame, and returns -1.
  ssize_t send(std::string_view frame);

  // Fails every read and write, those that are waiting too.
  void cut() noexcept;

 private:
  const Descriptor socket_;
  const std::string pbxidentify_;
  const AuthReply granted_;
  std::mutex writing_;
};

// Empty while the tunnel is down.
std::shared_ptr<Tunnel> current_tunnel();

// The session's route, noted as the one that the task is on.
Route take_route(const Admission& task);

// Whether the session's route has changed since the tunnel task took its own.
bool tunnel_is_misrouted();

// Makes it the current tunnel, unless the task is not the current one any more.
bool publish_tunnel(const Admission& task, const std::shared_ptr<Tunnel>& tunnel);

// Cuts a tunnel. It stops being the current one; a successor's stays.
void withdraw_tunnel(Tunnel& tunnel) noexcept;

// Withdraws the tunnel and the route of a task that was told to stop, without waiting for it.
void abandon_tunnel();

// The tunnel task: connects, reads, and reconnects after a loss.
void qcs_recv_from_tunnelserver_thread(const Admission& task);

// When the tunnel was last lost or made to reconnect, in seconds since 1970.
inline std::atomic<int64_t> g_tcpalive_time = 0;

}  // namespace quorin
