// One client's control connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin/pbx/state.h"

namespace quorin::standin::pbx {

// Records are queued under the state's lock, which fixes their order and their key, and are sent
// without it. Lock order: sending_, then State::mutex.
class Connection {
 public:
  // Needs the state's lock. Starts reading at once.
  Connection(State& state, std::shared_ptr<const RsaPrivateKey> rsa, int socket);
  ~Connection();

  // These need the state's lock.
  bool is_open() const { return open_; }
  const Caller& caller() const { return caller_; }
  void queue_record(std::string_view text);
  void queue_bytes(std::string_view bytes) { outbox_ += bytes; }

  // These need it released.
  void flush();
  void answer_held();
  void close();
  void join();

 private:
  using Clock = std::chrono::steady_clock;
  using Lock = std::unique_lock<std::mutex>;

  struct Postponed {
    Request request;
    Answer answer;
    Clock::time_point due;  // unless the answer is held
  };

  void read_records();
  void handle(const std::string& record);
  Answer choose_answer(const Request& request, Lock& lock);
  void postpone(Request request, Answer answer);
  void answer_when_due();
  void queue_answer(const Request& request, const Answer& scripted);

  State& state_;
  const std::shared_ptr<const RsaPrivateKey> rsa_;
  const int socket_;
  const int number_;
  std::mutex sending_;

  // Guarded by State::mutex.
  bool open_ = true;
  bool dropping_ = false;  // to be closed behind what the outbox holds
  Caller caller_;
  std::string outbox_;
  std::vector<Delivery> deliveries_;
  std::list<Postponed> held_;
  std::list<Postponed> delayed_;  // soonest first
  std::condition_variable delayed_changed_;

  std::thread timer_;  // started by the reader when it is first needed, and joined by it
  std::thread reader_;
};

}  // namespace quorin::standin::pbx
