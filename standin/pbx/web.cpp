#include "standin/pbx/web.h"

#include <fcntl.h>
#include <httplib.h>

#include <csignal>
#include <stdexcept>

#include "runtime/codecs.h"
#include "runtime/settings.h"
#include "runtime/text.h"

namespace quorin::standin::pbx {
namespace {

constexpr size_t kWorkers = 2;

bool has_credential(const WebRequest& request) {
  const std::string_view credential = settings::kDownloadCredential;
  const size_t colon = credential.find(':');
  const auto expected = httplib::make_basic_authentication_header(
      std::string(credential.substr(0, colon)), std::string(credential.substr(colon + 1)));
  return request.authorization == expected.second;
}

WebAnswer error(int status) {
  return {status, format("<html><body>Error %d</body></html>", status)};
}

// The web path of a sound is the tail of its path on the disk.
WebAnswer serve_audio(std::string_view path, std::string_view key, const Company& company) {
  const auto expected = company.config.find("HttpKey");
  if (expected == company.config.end() || key != expected->second.confvalue) return error(403);
  for (const auto& [file, sound] : company.audio) {
    if (("/" + file).ends_with(path)) return {200, sound};
  }
  return error(404);
}

// httplib makes the whole process ignore SIGPIPE, which would hide it from the tests that look for
// it. Only the server's own threads are to be spared.
std::unique_ptr<httplib::Server> server_leaving_sigpipe_alone() {
  struct sigaction before {};
  sigaction(SIGPIPE, nullptr, &before);
  auto server = std::make_unique<httplib::Server>();
  sigaction(SIGPIPE, &before, nullptr);
  return server;
}

void block_sigpipe() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void respond(const WebAnswer& answer, const httplib::Request& in, httplib::Response& out) {
  out.status = answer.status == 200 && !in.ranges.empty() ? 206 : answer.status;
  if (answer.status == 401) out.set_header("WWW-Authenticate", "Basic realm=\"pbx\"");
  if (!answer.without_length) {
    out.set_content(answer.body, "application/octet-stream");
    return;
  }
  // With neither a length nor chunks, the server ends the body by closing the connection.
  out.set_content_provider("application/octet-stream",
                           [body = answer.body](size_t offset, httplib::DataSink& sink) {
                             if (offset < body.size()) {
                               sink.write(body.data() + offset, body.size() - offset);
                             }
                             sink.done();
                             return true;
                           });
}

}  // namespace

WebAnswer serve(const WebRequest& request, const Company& company, const Exports& exports) {
  const std::string decoded = url_decode(request.target);
  std::string_view path = decoded;
  if (path.starts_with("/quorin_record/")) path.remove_prefix(view("/quorin_record").size());

  if (const auto name = after(path, "/quorinhttp/photos/")) {
    const auto photo = company.photos.find(std::string(*name));
    return photo != company.photos.end() ? WebAnswer{200, photo->second} : error(404);
  }
  if (const size_t key = path.rfind('&'); key != path.npos) {
    return serve_audio(path.substr(0, key), path.substr(key + 1), company);
  }
  if (!has_credential(request)) return error(401);
  for (const auto& [name, file] : exports) {
    if (path == "/" + name) return {200, file};
  }
  return error(404);
}

WebServer::WebServer(const std::string& address, int port, Handler handler)
    : server_(server_leaving_sigpipe_alone()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // An idle connection would hold up the stop.
  server_->set_keep_alive_max_count(1);
  server_->set_pre_routing_handler(
      [handler = std::move(handler)](const httplib::Request& in, httplib::Response& out) {
        respond(handler({in.target, in.get_header_value("Authorization")}), in, out);
        return httplib::Server::HandlerResponse::Handled;
      });
  // In place of httplib's own options, with which two servers could share one port.
  server_->set_socket_options([this](int socket) {
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    listener_.reset(fcntl(socket, F_DUPFD_CLOEXEC, 0));
  });
  if (!server_->bind_to_port(address, port)) {
    throw std::runtime_error(format("the stand-in PBX can't listen on TCP port %d", port));
  }
  listen(listener_.get(), SOMAXCONN);
  thread_ = std::thread([this] {
    block_sigpipe();
    server_->listen_after_bind();
  });
}

// Server::stop() does nothing before the thread has begun to listen, and closes the descriptor
// under it afterwards. A shutdown through our own descriptor ends the listening either way.
WebServer::~WebServer() {
  shutdown(listener_.get(), SHUT_RDWR);
  thread_.join();
}

}  // namespace quorin::standin::pbx
