#include "standin/pbx/connection.h"

#include <algorithm>
#include <utility>

#include <quorin/udt.h>

#include "runtime/platform.h"
#include "runtime/text.h"

namespace quorin::standin::pbx {
namespace {

constexpr size_t kLongestRecord = 16 << 20;

// Gives up at the first failure: the peer has gone then.
template <class Send>
void send_all(std::string_view bytes, Send send) {
  while (!bytes.empty()) {
    const auto sent = send(bytes);
    if (sent < 0) return;
    bytes.remove_prefix(sent);
  }
}

}  // namespace

Connection::Connection(State& state, std::shared_ptr<const RsaPrivateKey> rsa, int socket)
    : state_(state),
      rsa_(std::move(rsa)),
      socket_(socket),
      number_(++state.accepted),
      reader_([this] { read_records(); }) {}

Connection::~Connection() {
  join();
}

void Connection::join() {
  if (reader_.joinable()) reader_.join();
}

void Connection::close() {
  {
    const Lock lock(state_.mutex);
    if (!std::exchange(open_, false)) return;
    delayed_changed_.notify_all();
  }
  udt_close(socket_);
}

void Connection::read_records() {
  RecordCutter cutter;
  std::string buffer(64 << 10, '\0');
  while (cutter.held() < kLongestRecord) {
    const int count = udt_recv(socket_, buffer.data(), static_cast<int>(buffer.size()), 0);
    if (count < 0) break;
    for (const std::string& record : cutter.add(view(buffer.data(), count))) {
      handle(record);
      flush();
    }
  }
  close();
  if (timer_.joinable()) timer_.join();
}

// Unless a script chooses the answer, all of this is one hold of the lock, so that a test that has
// seen the request also sees what it did.
void Connection::handle(const std::string& record) {
  Lock lock(state_.mutex);
  if (!open_) return;
  std::optional<std::string> text = caller_.cipher.decrypt(record, *rsa_);
  std::optional<Request> request = text ? parse_request(std::move(*text)) : std::nullopt;
  if (!request) {
    if (state_.history.kept) state_.history.unreadable.push_back(record);
    return;
  }

  request->bytes = record;
  request->encryption = caller_.cipher.state;
  request->connection = number_;
  request->time = Clock::now();
  if (state_.history.kept) {
    state_.history.requests.push_back(*request);
    collect_secrets(request->body, state_.secrets);
    state_.request_arrived.notify_all();
  }

  Answer answer = choose_answer(*request, lock);
  if (answer.hold || answer.delay.count() > 0) {
    postpone(std::move(*request), std::move(answer));
  } else {
    queue_answer(*request, answer);
  }
}

Answer Connection::choose_answer(const Request& request, Lock& lock) {
  const auto found = state_.scripts.find(request.method);
  if (found == state_.scripts.end()) return Answer::usual();
  Script& script = found->second;
  if (!script.once.empty()) {
    Answer answer = std::move(script.once.front());
    script.once.pop_front();
    return answer;
  }
  if (!script.choose) return script.always;

  const auto choose = script.choose;
  const int releases = state_.releases;
  lock.unlock();
  Answer answer = (*choose)(request);
  lock.lock();
  // The test may have seen the request and released it already.
  if (state_.releases != releases) answer.hold = false;
  return answer;
}

void Connection::postpone(Request request, Answer answer) {
  const Clock::time_point due = Clock::now() + answer.delay;
  if (answer.hold) {
    held_.push_back({std::move(request), std::move(answer), due});
    return;
  }
  const auto later = std::find_if(delayed_.begin(), delayed_.end(),
                                  [&](const Postponed& other) { return other.due > due; });
  delayed_.insert(later, {std::move(request), std::move(answer), due});
  delayed_changed_.notify_all();
  if (!timer_.joinable()) timer_ = std::thread([this] { answer_when_due(); });
}

void Connection::answer_when_due() {
  Lock lock(state_.mutex);
  while (open_) {
    if (delayed_.empty()) {
      delayed_changed_.wait(lock);
    } else if (const Clock::time_point due = delayed_.front().due; Clock::now() < due) {
      delayed_changed_.wait_until(lock, due);
    } else {
      queue_answer(delayed_.front().request, delayed_.front().answer);
      delayed_.pop_front();
      lock.unlock();
      flush();
      lock.lock();
    }
  }
}

void Connection::answer_held() {
  {
    const Lock lock(state_.mutex);
    for (const Postponed& one : std::exchange(held_, {})) queue_answer(one.request, one.answer);
  }
  flush();
}

void Connection::queue_answer(const Request& request, const Answer& scripted) {
  for (const std::string& text : scripted.before) queue_record(text);

  Context context{request, caller_, state_.company, state_.exports, *rsa_};
  const Answer answer = scripted.kind == Answer::Kind::kUsual ? carry_out(context) : scripted;
  if (context.delivery) deliveries_.push_back(std::move(*context.delivery));

  if (answer.kind == Answer::Kind::kReply || answer.kind == Answer::Kind::kText) {
    queue_record(answer_text(request, answer));
    follow_reply(caller_, request, answer);
  } else if (answer.kind == Answer::Kind::kBytes) {
    queue_bytes(answer.content);
  } else if (answer.kind == Answer::Kind::kDrop) {
    dropping_ = true;
  }

  for (const std::string& text : scripted.behind) queue_record(text);
}

void Connection::queue_record(std::string_view text) {
  if (state_.history.kept) collect_secrets(text, state_.secrets);
  outbox_.append(caller_.cipher.encrypt(text)).append(kSeparator);
}

void Connection::flush() {
  const std::lock_guard sending(sending_);
  Lock lock(state_.mutex);
  const std::string bytes = std::exchange(outbox_, {});
  const std::vector<Delivery> deliveries = std::exchange(deliveries_, {});
  const bool dropping = dropping_;
  lock.unlock();

  send_all(bytes, [&](std::string_view rest) {
    return udt_send(socket_, rest.data(), static_cast<int>(rest.size()), 0, 0);
  });
  for (const Delivery& delivery : deliveries) {
    send_all(delivery.bytes, [&](std::string_view rest) {
      return send_without_signal(delivery.socket.get(), rest);
    });
  }
  if (dropping) close();
}

}  // namespace quorin::standin::pbx
