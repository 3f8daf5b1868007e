#include "standin/pbx/pbx.h"

#include <libxml/parser.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>

#include "runtime/text.h"
#include "standin/pbx/connection.h"
#include "standin/pbx/listener.h"
#include "standin/pbx/web.h"

namespace quorin::standin {

using namespace pbx;

namespace {

using Lock = std::unique_lock<std::mutex>;
using Connections = std::vector<std::shared_ptr<Connection>>;

// An empty method stands for any request.
bool has_method(const Request& request, std::string_view method) {
  return method.empty() || request.method == method;
}

}  // namespace

// The listener and the web server call back into this object through a plain pointer, so both must
// be gone before it is; the destructor of Pbx sees to that through stop().
struct Pbx::Parts : State {
  std::string address;
  std::atomic<int> port = 0;

  // Only start() and stop() touch these.
  std::unique_ptr<Listener> listener;
  std::unique_ptr<WebServer> web;

  // The copy lets the caller close or join connections without the lock, and keeps them alive if
  // add_connection() takes them off the list meanwhile.
  Connections all_connections() {
    const Lock lock(mutex);
    return connections;
  }

  // Needs the lock.
  std::shared_ptr<Connection> newest() {
    // Only the last one accepted counts: if it has closed, the result is null even while older
    // ones are open.
    return !connections.empty() && connections.back()->is_open() ? connections.back() : nullptr;
  }

  // Takes both sockets or neither. The UDP listener stays in a local until the web server has its
  // port too. If port is 0 and UDP gets 40001 but TCP 40001 is taken, the exception frees the UDP
  // socket and leaves port at 0, so the next attempt can get another number. Once both succeed the
  // number is stored, which is why a restart comes back on the same port.
  void listen() {
    auto udp = std::make_unique<Listener>(address, port);
    web = std::make_unique<WebServer>(
        address, udp->port(), [this](WebRequest asked) { return answer(std::move(asked)); });
    port = udp->port();
    listener = std::move(udp);
  }

  void add_connection(const std::shared_ptr<const RsaPrivateKey>& rsa, int socket) {
    // Closed connections are sorted out here, whenever a new one arrives. They are joined only
    // after the unlock, because a thread that still needs the lock to finish would otherwise never
    // end. The open ones keep their order and the new one goes last, which newest() relies on.
    Connections ended;
    Lock lock(mutex);
    for (auto& connection : std::exchange(connections, {})) {
      (connection->is_open() ? connections : ended).push_back(std::move(connection));
    }
    connections.push_back(std::make_shared<Connection>(*this, rsa, socket));
    lock.unlock();
    for (const auto& connection : ended) connection->join();
  }

  // The answer is settled before any wait, so a script_web() or edit() made while the request is
  // held does not change it.
  WebAnswer answer(WebRequest request) {
    std::unique_lock lock(mutex);
    WebAnswer result = web_script ? *web_script : serve(request, company, exports);
    request.status = result.status;
    if (web_cut) {
      result.without_length = true;
      // The smaller size is taken because resize() would pad a shorter body with zero bytes: with
      // a cut of 100, a body of 500 becomes 100 and one of 50 stays.
      result.body.resize(std::min(result.body.size(), *web_cut));
    }
    if (history.kept) history.web_requests.push_back(std::move(request));
    if (web_held) {
      // A counter rather than a flag: a request that comes in at 3 waits until it is no longer 3,
      // so one release() frees all that wait now, and a later request waits for the next. The wait
      // gives up the lock, so other calls go on.
      const int before = releases;
      released.wait(lock, [&] { return releases != before; });
    }
    return result;
  }
};

Pbx::Pbx(int port, std::string address) : parts_(std::make_unique<Parts>()) {
  // libxml2 has to be set up on one thread before several threads parse.
  xmlInitParser();
  parts_->address = std::move(address);
  parts_->port = port;
  start();
}

Pbx::~Pbx() {
  stop();
}

int Pbx::port() const {
  return parts_->port;
}

void Pbx::start() {
  // A listener that exists is the mark of a running PBX, here and in stop().
  if (parts_->listener) return;
  const auto rsa = std::make_shared<const RsaPrivateKey>();

  // A free UDP port may be taken on TCP, and the port of a moment ago may not be free yet.
  for (int attempts_left = 100; !parts_->listener; --attempts_left) {
    // The count runs from 100 down to 0, so there are 101 attempts with 100 pauses of 50 ms, about
    // five seconds in all, before the last error goes to the caller. Other kinds of exception pass
    // through at once.
    try {
      parts_->listen();
    } catch (const std::runtime_error&) {
      if (attempts_left == 0) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  parts_->listener->start_accepting(
      [parts = parts_.get(), rsa](int socket) { parts->add_connection(rsa, socket); });
}

// The order matters. No socket may be accepted once the connections are being gathered, or the new
// one would be missed. release() then wakes web requests that wait in answer(), and closing the
// connections comes before joining their threads. The joined connections stay listed until the
// next add_connection(), which joins them again, so join() has to bear a second call.
void Pbx::stop() {
  if (!parts_->listener) return;
  parts_->listener->stop_accepting();
  release();
  drop_connections();
  for (const auto& connection : parts_->all_connections()) connection->join();
  parts_->web.reset();
  parts_->listener.reset();
}

void Pbx::restart() {
  stop();
  start();
}

Company Pbx::company() const {
  const Lock lock(parts_->mutex);
  return parts_->company;
}

void Pbx::edit(const std::function<void(Company&)>& change) {
  const Lock lock(parts_->mutex);
  change(parts_->company);
}

std::vector<Request> Pbx::requests(std::string_view method) const {
  const Lock lock(parts_->mutex);
  return those(parts_->history.requests,
               [&](const Request& request) { return has_method(request, method); });
}

size_t Pbx::count(std::string_view method) const {
  const Lock lock(parts_->mutex);
  const std::vector<Request>& all = parts_->history.requests;
  return std::count_if(all.begin(), all.end(),
                       [&](const Request& request) { return has_method(request, method); });
}

Request Pbx::wait_for(std::string_view method, size_t nth, std::chrono::milliseconds limit) const {
  // Points into the history, so it holds only under the lock; the return copies the request before
  // the lock is let go.
  const Request* found = nullptr;
  const auto has_come = [&] {
    size_t seen = 0;
    for (const Request& request : parts_->history.requests) {
      // The count goes up only for requests that match: for the second LOGIN among LOGIN,
      // HEARTBEAT, LOGIN it stops at the third entry. The list is searched before the first wait
      // too, so a request that came earlier counts. An nth of 0 matches nothing and runs into the
      // limit.
      if (has_method(request, method) && ++seen == nth) found = &request;
    }
    return found != nullptr;
  };
  Lock lock(parts_->mutex);
  if (!parts_->request_arrived.wait_for(lock, limit, has_come)) {
    throw std::runtime_error(
        format("request %zu of method \"%s\" did not come", nth, std::string(method).c_str()));
  }
  return *found;
}

std::vector<std::string> Pbx::unreadable() const {
  const Lock lock(parts_->mutex);
  return parts_->history.unreadable;
}

std::vector<WebRequest> Pbx::web_requests() const {
  const Lock lock(parts_->mutex);
  return parts_->history.web_requests;
}

void Pbx::forget(bool keep_more) {
  const Lock lock(parts_->mutex);
  // Replaces the whole history, so a wait_for() still under way counts from the empty list.
  parts_->history = {.kept = keep_more};
}

int Pbx::connections_accepted() const {
  const Lock lock(parts_->mutex);
  return parts_->accepted;
}

int Pbx::connections_open() const {
  const Lock lock(parts_->mutex);
  const Connections& all = parts_->connections;
  // Closed connections can still be in the list, so its size would be too high.
  return static_cast<int>(
      std::count_if(all.begin(), all.end(), [](const auto& one) { return one->is_open(); }));
}

std::vector<std::string> Pbx::secrets() const {
  const Lock lock(parts_->mutex);
  // A copy, so the company's present secrets join the result without being added to those
  // collected from traffic.
  std::set<std::string> all = parts_->secrets;
  collect_secrets(parts_->company, all);
  return {all.begin(), all.end()};
}

void Pbx::script(std::string_view method, Answer answer) {
  const Lock lock(parts_->mutex);
  Script& entry = parts_->scripts[std::string(method)];
  // Clears a function set earlier, so that the fixed answer takes its place. Answers queued by
  // script_once() stay.
  entry.choose.reset();
  entry.always = std::move(answer);
}

void Pbx::script(std::string_view method, std::function<Answer(const Request&)> choose) {
  const Lock lock(parts_->mutex);
  parts_->scripts[std::string(method)].choose =
      std::make_shared<decltype(choose)>(std::move(choose));
}

void Pbx::script_once(std::string_view method, Answer answer) {
  const Lock lock(parts_->mutex);
  parts_->scripts[std::string(method)].once.push_back(std::move(answer));
}

void Pbx::release() {
  {
    const Lock lock(parts_->mutex);
    // Counted under the lock, so a web request can't miss it between its check and its sleep.
    ++parts_->releases;
  }
  parts_->released.notify_all();
  for (const auto& connection : parts_->all_connections()) connection->answer_held();
}

void Pbx::script_web(std::optional<WebAnswer> answer) {
  const Lock lock(parts_->mutex);
  parts_->web_script = std::move(answer);
}

void Pbx::hold_web(bool on) {
  const Lock lock(parts_->mutex);
  parts_->web_held = on;
}

void Pbx::answer_web_without_length(size_t at_most) {
  const Lock lock(parts_->mutex);
  parts_->web_cut = at_most;
}

int Pbx::notify(int eventid, std::string_view body, std::optional<int> cnt) {
  return push({notification(eventid, body, cnt)});
}

int Pbx::push(const std::vector<std::string>& texts) {
  Lock lock(parts_->mutex);
  // The connections are chosen and the texts queued under one lock, so nobody signs in or out
  // between the two. The flush comes after it, so that a slow write does not hold up the PBX. The
  // result counts the connections chosen, whether or not their writes succeed.
  const Connections signed_in = those(
      parts_->connections, [](const auto& one) { return one->is_open() && one->caller().user; });
  for (const auto& connection : signed_in) {
    for (const std::string& text : texts) connection->queue_record(text);
  }
  lock.unlock();
  for (const auto& connection : signed_in) connection->flush();
  return static_cast<int>(signed_in.size());
}

bool Pbx::send_bytes(std::string_view bytes) {
  Lock lock(parts_->mutex);
  const auto connection = parts_->newest();
  if (!connection) return false;
  connection->queue_bytes(bytes);
  lock.unlock();
  connection->flush();
  return true;
}

std::string Pbx::encrypted(std::string_view text) const {
  const Lock lock(parts_->mutex);
  const auto connection = parts_->newest();
  if (!connection) throw std::runtime_error("the stand-in PBX has no connection");
  // Uses the key in force at this moment; a later login step can change it.
  return connection->caller().cipher.encrypt(text);
}

void Pbx::drop_connections() {
  // Neither joins nor unlists them; that is left to stop() and add_connection().
  for (const auto& connection : parts_->all_connections()) connection->close();
}

}  // namespace quorin::standin
