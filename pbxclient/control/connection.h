// The control connection. All that belongs to one connection lives in one object, which its tasks
// and its waiting callers share, so that none of them can ever touch the next connection.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pbxclient/cdr/store.h"
#include "pbxclient/control/engine.h"
#include "pbxclient/control/envelope.h"

namespace quorin {

class StopSignal;
class TransportSocket;

// Starts out unconnected, may open once, and ends closed. Closing ends every wait below.
class Connection {
 public:
  explicit Connection(Keys keys = {});
  ~Connection();

  // ---- Life cycle ----

  // Comes before the connect, so that closing can break that off. False when already closed.
  bool adopt(std::unique_ptr<TransportSocket> socket);
  bool mark_open();
  void close();

  bool is_open() const { return state_ == State::kOpen; }
  bool is_closed() const { return state_ == State::kClosed; }

  // False when the connection is closed.
  bool sleep(std::chrono::milliseconds duration);

  // Raised when the connection closes, or its user logs out: each download begun on it ends then.
  std::shared_ptr<const StopSignal> download_stop();
  void end_downloads();

  // ---- Keys and numbers ----

  // How what the PBX pushes is written to the call-record store: for the user of the login on this
  // connection, into the store as that login left it. Never admitted until then.
  WriteStart write_start();
  void set_write_start(WriteStart start);

  Keys keys();
  void set_keys(Keys keys);
  int next_cseq();

  // ---- Callers ----

  // A request is dropped while the connection is not open or its queue is full. One that awaits a
  // reply then waits like any other that gets none.
  void send(Request request);
  std::optional<ParseResponseParam> exchange(Request request, std::chrono::milliseconds timeout);

  // Ends the pause behind the reply to a request with `pauses_reading`.
  void resume_reading();
  // Lets that pause last only until somebody waits for a reply.
  void resume_reading_on_demand();

  // ---- The three tasks. These block, and give nothing or false once the connection is closed.
  // ----

  struct Outgoing {
    RequestType type;
    std::string record;
  };
  std::optional<Outgoing> take_outgoing();

  // Blocks while too much is unread, which holds the PBX back through the transport's window.
  bool put_received(std::string_view bytes);
  std::optional<std::string> take_received();

  bool wait_until_reading();
  // Hands the reply to the caller that waits for it, if one does. Does not block.
  void deliver(Reply reply);

 private:
  enum class State { kUnconnected, kOpen, kClosed };
  enum class Reading { kOn, kPaused, kOnDemand };
  struct Response;

  static constexpr int kFirstCseq = 100;

  void enqueue_locked(Request request);
  void set_reading(Reading reading);

  // Guards everything below; `state_` alone may be read without it. No other lock is taken while it
  // is held, except the log's.
  std::mutex mutex_;
  std::atomic<State> state_ = State::kUnconnected;
  std::unique_ptr<TransportSocket> socket_;
  Keys keys_;
  int cseq_ = kFirstCseq;
  WriteStart write_start_;
  std::shared_ptr<StopSignal> download_stop_;  // made when first asked for
  bool downloads_ended_ = false;

  std::deque<Outgoing> outgoing_;
  size_t outgoing_bytes_ = 0;
  std::string received_;
  Reading reading_ = Reading::kOn;
  std::vector<Response*> pending_;  // each lives on the stack of its waiting caller

  std::condition_variable wake_sleepers_;
  std::condition_variable wake_sender_;
  std::condition_variable wake_receiver_;
  std::condition_variable wake_parser_;
};

// Never empty: between two connections there is one that never opens.
std::shared_ptr<Connection> current_connection();

// Closes the current connection, and makes a new, unconnected one the current.
std::shared_ptr<Connection> begin_connection();

// Closes the connection, and with it drops what it had queued. Its keys stay in force, so a request
// that is made before the next login is built, and times out.
void pbxapp_clean_data(const std::shared_ptr<Connection>& connection);

struct ActiveServer {
  std::string host;  // as the login named it, not resolved; empty while there is none
  int port = 0;
};

// Where the latest connection went. It outlasts that connection, but not a logout.
ActiveServer activeserver();
void set_activeserver(std::string_view host, int port);

}  // namespace quorin
