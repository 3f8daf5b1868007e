// Starting and stopping the two tasks.
//
// Lock order: the tasks' mutex here, then the tunnel state's, then any one of the guards', the
// session's, the invite list's and the local port's. A tunnel's write lock is held with no other.
#include "relay/relay.h"

#include <cinttypes>
#include <memory>
#include <mutex>

#include "relay/calls.h"
#include "relay/sip_port.h"
#include "relay/task.h"
#include "relay/tunnel.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/text.h"
#include "session/session.h"

namespace quorin {
namespace {

// `mutex` guards the other members, and keeps each start or stop in one piece. The signals are
// owned by their tasks.
struct Tasks {
  std::mutex mutex;
  std::weak_ptr<StopSignal> tunnel;
  std::weak_ptr<StopSignal> sip;
};

Tasks& tasks() {
  static auto& state = *new Tasks;
  return state;
}

void wake(const std::weak_ptr<StopSignal>& task) {
  if (const auto stop = task.lock()) stop->raise();
}

// Returns whether the guard admitted a new task.
bool start(thread_vars& guard, std::weak_ptr<StopSignal>& slot, void (*body)(const Admission&)) {
  const auto stop = std::make_shared<StopSignal>();
  if (!*stop) {
    QLOG_ERROR("QCS_DEBUG no descriptors for a relay task, errno:%d\n", errno);
    return false;
  }
  const auto task = [&guard, stop, body](Instance instance) { body({guard, instance, *stop}); };
  if (!start_guarded_task(guard, task)) return false;
  wake(slot);  // the host can free a guard without a word to its task
  slot = stop;
  return true;
}

bool start_tunnel_task() {
  return start(qcstcpthread(), tasks().tunnel, qcs_recv_from_tunnelserver_thread);
}

// The guard is freed here and not by the ending task, so that a successor is admitted at once.
void stop_tunnel_task() {
  wake(tasks().tunnel);
  qcstcp_thread_vars_clean();
  abandon_tunnel();
}

}  // namespace

int init_qcs_pthread() {
  const std::lock_guard lock(tasks().mutex);
  const bool relay_mode = session().with([](AppSession& s) {
    // A relay user who has logged out has the mode, but no relay until the next login.
    if (!has_relay(s)) return false;
    set_text(s.relay.tunneltarget, text_of(s.relay.qcsip));
    return true;
  });
  if (!relay_mode) return -1;

  g_qcs_exit = false;
  QLOG_DEBUG("QCS_DEBUG init qcs\n");
  if (tunnel_is_misrouted()) stop_tunnel_task();
  if (start_tunnel_task()) QLOG_DEBUG("QCS_DEBUG init qcs tcp thread.\n");
  if (start(qcsudpthread(), tasks().sip, qcs_recv_from_pjsip_thread)) {
    QLOG_DEBUG("QCS_DEBUG init qcs udp thread.\n");
  }
  return 0;
}

void exit_qcs_thread() {
  const std::lock_guard lock(tasks().mutex);
  if (g_qcs_exit.exchange(true)) return;
  wake(tasks().sip);
  qcsudp_thread_vars_clean();
  stop_tunnel_task();
  forget_all_calls();
}

bool qcs_tasks_running() {
  return !g_qcs_exit;
}

int close_qcs_tcp_connect() {
  const std::lock_guard lock(tasks().mutex);
  if (!session().with(has_relay)) {
    QLOG_DEBUG("not qcs mode\n");
    return -1;
  }

  const int64_t now = now_seconds();
  const int64_t last = g_tcpalive_time;
  QLOG_DEBUG("QCS_DEBUG close tcp currenttime:%" PRId64 ", g_tcpalive_time:%" PRId64 "\n", now,
             last);
  if (now >= last && now - last < relay_timing.forced_reconnect_gap.count()) return 0;
  g_tcpalive_time = now;

  if (const auto tunnel = current_tunnel()) {
    QLOG_DEBUG("QCS_DEBUG manual close qcs_tcp_tunnel.\n");
    tunnel->cut();
  } else if (!g_qcs_exit) {
    stop_tunnel_task();
    if (start_tunnel_task()) QLOG_DEBUG("QCS_DEBUG create new qcs tcp thread\n");
  }
  return 0;
}

}  // namespace quorin
