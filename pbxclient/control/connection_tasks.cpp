#include "pbxclient/control/connection_tasks.h"

#include <algorithm>

#include "pbxclient/control/addresses.h"
#include "pbxclient/control/notifications.h"
#include "pbxclient/control/record_cutter.h"
#include "pbxclient/control/timing.h"
#include "pbxclient/control/transport_socket.h"
#include "runtime/log.h"
#include "runtime/socket_address.h"
#include "runtime/text.h"
#include "session/session.h"
#include "session/tasks.h"

namespace quorin {
namespace {

constexpr int kSendAttempts = 50;
constexpr size_t kPieceSize = size_t{64} << 10;

// What each task is started with.
struct Link {
  std::shared_ptr<Connection> connection;
  int socket;
  std::function<void()> on_lost;
};

// A retry goes on where the transport stopped taking bytes.
bool send_record(const Link& link, const Connection::Outgoing& outgoing) {
  const int mark = is_login_step(outgoing.type) ? 1 : 0;
  std::string_view rest = outgoing.record;
  for (int failures = 0; !rest.empty();) {
    const int size = static_cast<int>(std::min(rest.size(), kMaxRecordBytes));
    if (const int taken = udt_send(link.socket, rest.data(), size, 0, mark); taken > 0) {
      rest.remove_prefix(taken);
    } else if (++failures == kSendAttempts || !link.connection->sleep(control_timing.send_retry)) {
      return false;
    }
  }
  return true;
}

void cb_pthread_data_send(const Link& link) {
  while (const auto outgoing = link.connection->take_outgoing()) {
    // A login sees for itself that its reply does not come.
    const bool lost = !send_record(link, *outgoing) && !is_login_step(outgoing->type);
    if (lost && !link.connection->is_closed()) {
      QLOG_NOTICE("Failed to send data because socket is disconnected, so relogin\n");
      link.on_lost();
      return;
    }
    link.connection->sleep(control_timing.send_gap);
  }
  QLOG_DEBUG("send thread exit because exit flag.\n");
}

// Only moves bytes. Where a record ends depends on the key, so cutting is the parse task's work.
void cb_pthread_data_recv(const Link& link) {
  std::string piece(kPieceSize, '\0');
  for (bool open = true; open;) {
    const int count = udt_recv(link.socket, piece.data(), kPieceSize, 1);
    open = count > 0 ? link.connection->put_received(view(piece.data(), count))
                     : link.connection->sleep(control_timing.read_retry);
  }
  QLOG_DEBUG("recv thread exit because exit flag.\n");
}

void handle_record(Connection& connection, std::string record, const Keys& keys) try {
  Message message = data_parse_main(commdata_descrypt(std::move(record), keys));
  if (auto* reply = std::get_if<Reply>(&message)) connection.deliver(std::move(*reply));
  if (auto* notification = std::get_if<Notification>(&message)) {
    handleReceivedEvent(*notification, connection.write_start());
  }
} catch (const std::bad_alloc&) {
  QLOG_ERROR("malloc error.\n");
}

void cb_pthread_data_parse(const Link& link) {
  Connection& connection = *link.connection;
  RecordCutter cutter;
  while (connection.wait_until_reading()) {
    const Keys keys = connection.keys();
    if (std::optional<std::string> record = cutter.next(keys.aeskey)) {
      QLOG_DEBUG("insert into recvlist len:%zu, buflen:%zu\n", record->size(), cutter.held());
      handle_record(connection, std::move(*record), keys);
    } else if (cutter.is_full()) {
      QLOG_ERROR("No record ends within %zu bytes, so relogin\n", kMaxRecordBytes);
      pbxapp_clean_data(link.connection);
      link.on_lost();
    } else if (const std::optional<std::string> bytes = connection.take_received()) {
      QLOG_DEBUG("Recv data and len:%zu, buflen:%zu.\n", bytes->size(), cutter.held());
      cutter.append(*bytes);
    }
  }
  QLOG_DEBUG("parse thread exit because exit flag.\n");
}

void start_tasks(const Link& link) {
  QLOG_DEBUG("Create parse thread.\n");
  run_task([link] { cb_pthread_data_parse(link); });
  QLOG_DEBUG("Create send thread.\n");
  run_task([link] { cb_pthread_data_send(link); });
  QLOG_DEBUG("Create recv thread.\n");
  run_task([link] { cb_pthread_data_recv(link); });
}

// Returns the connected socket.
std::optional<int> connect_to(Connection& connection, const std::string& host,
                              const std::string& ip, int port) {
  QLOG_DEBUG("Start server socket init.\n");
  const AppSession s = session().copy();
  const bool through_relay = s.loginflag == LOGINFLAG_QCS;
  const std::string domain(through_relay ? text_of(s.relay.pbxidentify) : host);
  auto socket = std::make_unique<TransportSocket>(domain, through_relay);
  const int id = socket->id();
  if (id <= 0) {
    QLOG_DEBUG("socket_create failed.\n");
    return std::nullopt;
  }
  if (!connection.adopt(std::move(socket))) return std::nullopt;
  if (socket_conn_udt(id, ip.c_str(), port, AF_INET) < 0) {
    QLOG_DEBUG("udt socket_conn failed.\n");
    return std::nullopt;
  }
  return id;
}

}  // namespace

bool is_server_address(std::string_view host, int port) {
  return !host.empty() && is_port(port);
}

std::optional<std::string> pbxapp_init_server_socket(const std::shared_ptr<Connection>& connection,
                                                     const std::string& host, int port,
                                                     const std::function<void()>& on_lost) {
  std::string ip = pbxapp_get_ipaddr(host, [&] { return connection->is_closed(); });
  const std::optional<int> socket = connect_to(*connection, host, ip, port);
  if (!socket || !connection->mark_open()) {
    pbxapp_clean_data(connection);
    return std::nullopt;
  }
  set_activeserver(host, port);
  start_tasks({connection, *socket, on_lost});
  return ip;
}

}  // namespace quorin
