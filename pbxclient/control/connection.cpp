#include "pbxclient/control/connection.h"

#include <climits>
#include <utility>

#include "pbxclient/control/addresses.h"
#include "pbxclient/control/transport_socket.h"
#include "relay/waiting.h"
#include "runtime/guarded.h"
#include "runtime/log.h"

namespace quorin {
namespace {

constexpr size_t kMaxOutgoingBytes = size_t{64} << 20;
constexpr size_t kMaxUnreadBytes = size_t{1} << 20;
constexpr size_t kMaxHostLength = 63;

struct Current {
  std::shared_ptr<Connection> connection = std::make_shared<Connection>();
  ActiveServer activeserver;
};

Guarded<Current>& current() {
  static auto& state = *new Guarded<Current>;
  return state;
}

}  // namespace

struct Connection::Response {
  RequestType type;
  int cseq;
  bool pauses_reading;
  std::optional<ParseResponseParam> reply{};
  std::condition_variable wake{};
};

Connection::Connection(Keys keys) : keys_(std::move(keys)) {}

Connection::~Connection() = default;

bool Connection::adopt(std::unique_ptr<TransportSocket> socket) {
  const std::lock_guard lock(mutex_);
  if (is_closed()) return false;
  socket_ = std::move(socket);
  return true;
}

bool Connection::mark_open() {
  const std::lock_guard lock(mutex_);
  if (is_closed()) return false;
  state_ = State::kOpen;
  return true;
}

void Connection::close() {
  end_downloads();
  std::unique_lock lock(mutex_);
  state_ = State::kClosed;
  const std::unique_ptr<TransportSocket> socket = std::move(socket_);
  outgoing_.clear();
  for (Response* slot : pending_) slot->wake.notify_one();
  lock.unlock();

  for (auto* waiters : {&wake_sleepers_, &wake_sender_, &wake_receiver_, &wake_parser_}) {
    waiters->notify_all();
  }
  wake_address_waiters();
}

bool Connection::sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return !wake_sleepers_.wait_for(lock, duration, [&] { return is_closed(); });
}

std::shared_ptr<const StopSignal> Connection::download_stop() {
  const std::lock_guard lock(mutex_);
  if (!download_stop_) {
    download_stop_ = std::make_shared<StopSignal>();
    if (downloads_ended_) download_stop_->raise();
  }
  return download_stop_;
}

void Connection::end_downloads() {
  std::shared_ptr<StopSignal> stop;
  {
    const std::lock_guard lock(mutex_);
    downloads_ended_ = true;
    stop = download_stop_;
  }
  if (stop) stop->raise();
}

Keys Connection::keys() {
  const std::lock_guard lock(mutex_);
  return keys_;
}

void Connection::set_keys(Keys keys) {
  const std::lock_guard lock(mutex_);
  keys_ = std::move(keys);
}

WriteStart Connection::write_start() {
  const std::lock_guard lock(mutex_);
  return write_start_;
}

void Connection::set_write_start(WriteStart start) {
  const std::lock_guard lock(mutex_);
  write_start_ = std::move(start);
}

int Connection::next_cseq() {
  const std::lock_guard lock(mutex_);
  return std::exchange(cseq_, cseq_ < INT_MAX ? cseq_ + 1 : kFirstCseq);
}

void Connection::enqueue_locked(Request request) {
  if (!is_open()) return;
  const size_t size = request.record.size();
  if (!outgoing_.empty() && outgoing_bytes_ + size > kMaxOutgoingBytes) {
    QLOG_ERROR("The send list is full. type:%d\n", request.type);
    return;
  }
  outgoing_.push_back({request.type, std::move(request.record)});
  outgoing_bytes_ += size;
  wake_sender_.notify_one();
}

void Connection::send(Request request) {
  const std::lock_guard lock(mutex_);
  enqueue_locked(std::move(request));
}

std::optional<ParseResponseParam> Connection::exchange(Request request,
                                                       std::chrono::milliseconds timeout) {
  Response slot{request.type, request.cseq, request.pauses_reading};
  // One hold of the lock, so the slot is there before the request can leave.
  std::unique_lock lock(mutex_);
  enqueue_locked(std::move(request));
  pending_.push_back(&slot);
  if (reading_ == Reading::kOnDemand) wake_parser_.notify_one();

  slot.wake.wait_for(lock, timeout, [&] { return slot.reply || is_closed(); });
  std::erase(pending_, &slot);
  return std::move(slot.reply);
}

void Connection::deliver(Reply reply) {
  const std::lock_guard lock(mutex_);
  for (Response* slot : pending_) {
    if (slot->type != reply.type || slot->cseq != reply.cseq || slot->reply) continue;
    slot->reply = std::move(reply.param);
    if (slot->pauses_reading) reading_ = Reading::kPaused;
    slot->wake.notify_one();
    return;
  }
}

void Connection::set_reading(Reading reading) {
  const std::lock_guard lock(mutex_);
  reading_ = reading;
  wake_parser_.notify_one();
}

void Connection::resume_reading() {
  set_reading(Reading::kOn);
}

void Connection::resume_reading_on_demand() {
  set_reading(Reading::kOnDemand);
}

bool Connection::wait_until_reading() {
  std::unique_lock lock(mutex_);
  wake_parser_.wait(lock, [&] {
    const bool demanded = reading_ == Reading::kOnDemand && !pending_.empty();
    return is_closed() || reading_ == Reading::kOn || demanded;
  });
  return !is_closed();
}

std::optional<Connection::Outgoing> Connection::take_outgoing() {
  std::unique_lock lock(mutex_);
  wake_sender_.wait(lock, [&] { return is_closed() || !outgoing_.empty(); });
  if (is_closed()) return std::nullopt;
  Outgoing next = std::move(outgoing_.front());
  outgoing_.pop_front();
  outgoing_bytes_ -= next.record.size();
  return next;
}

bool Connection::put_received(std::string_view bytes) {
  std::unique_lock lock(mutex_);
  wake_receiver_.wait(lock, [&] { return is_closed() || received_.size() < kMaxUnreadBytes; });
  if (is_closed()) return false;
  received_.append(bytes);
  lock.unlock();
  wake_parser_.notify_one();
  return true;
}

std::optional<std::string> Connection::take_received() {
  std::unique_lock lock(mutex_);
  wake_parser_.wait(lock, [&] { return is_closed() || !received_.empty(); });
  if (is_closed()) return std::nullopt;
  wake_receiver_.notify_one();
  return std::exchange(received_, {});
}

std::shared_ptr<Connection> current_connection() {
  return current().with([](Current& now) { return now.connection; });
}

std::shared_ptr<Connection> begin_connection() {
  auto next = std::make_shared<Connection>();
  current().with([&](Current& now) { return std::exchange(now.connection, next); })->close();
  return next;
}

void pbxapp_clean_data(const std::shared_ptr<Connection>& connection) {
  connection->close();
  auto none = std::make_shared<Connection>(connection->keys());
  current().with([&](Current& now) {
    if (now.connection == connection) now.connection = std::move(none);
  });
}

ActiveServer activeserver() {
  return current().with([](Current& now) { return now.activeserver; });
}

void set_activeserver(std::string_view host, int port) {
  ActiveServer server{std::string(host.substr(0, kMaxHostLength)), port};
  current().with([&](Current& now) { now.activeserver = std::move(server); });
}

}  // namespace quorin
