// A small blocking TCP server: one thread for each connection.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/descriptor.h"

namespace quorin::standin {

// A socket bound to a numeric address; port 0 is any. Throws std::runtime_error.
Descriptor bound_socket(const std::string& address, int port, int type);
int local_port(int fd);

// Lets a thread wait for a socket until another thread calls ring(), for good.
class StopBell {
 public:
  StopBell();
  void ring() { write_end_.reset(); }

  // False once it has rung.
  bool wait_readable(int fd) const;

 private:
  Descriptor read_end_;
  Descriptor write_end_;
};

class Stream {
 public:
  virtual ~Stream() = default;

  // Appends what arrives next; false at the end of the stream.
  virtual bool read_more(std::string& buffer) = 0;
  virtual bool write(std::string_view bytes) = 0;

  bool read_at_least(std::string& buffer, size_t size);
  void skip_to_end();

  // With a pause after each piece, so that the peer's reads fall between them. 0 is one piece.
  bool write_in_pieces(std::string_view bytes, size_t piece_size);
};

class Connection : public Stream {
 public:
  explicit Connection(Descriptor socket);

  bool read_more(std::string& buffer) override;
  bool write(std::string_view bytes) override;

  // From any thread. Ends the reads and writes that are under way.
  void hang_up();
  int fd() const { return socket_.get(); }

 private:
  Descriptor socket_;
};

class Listener {
 public:
  using Handler = std::function<void(Connection&)>;

  // Throws std::runtime_error when the port is taken.
  Listener(const std::string& address, int port, Handler handler);
  ~Listener();

  int port() const { return port_; }
  void hang_up_all();

 private:
  struct Client {
    std::unique_ptr<Connection> connection;  // guarded by mutex_; empty once it is served
    std::thread thread;
  };

  void accept_clients();
  void serve(Client& client);
  void forget_served_clients();

  Descriptor socket_;
  int port_;
  Handler handler_;
  StopBell bell_;
  std::mutex mutex_;
  std::list<Client> clients_;  // guarded by mutex_
  std::thread acceptor_;
};

}  // namespace quorin::standin
