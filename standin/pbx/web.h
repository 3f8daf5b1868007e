// The PBX's web server: bulk files, photos and audio.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "runtime/descriptor.h"
#include "standin/pbx/methods.h"

namespace httplib {
class Server;
}

namespace quorin::standin::pbx {

// A bulk file needs the download credential, a sound the key behind its path, a photo nothing.
WebAnswer serve(const WebRequest& request, const Company& company, const Exports& exports);

class WebServer {
 public:
  using Handler = std::function<WebAnswer(WebRequest)>;

  // Throws when the port is taken. The handler runs on the server's threads.
  WebServer(const std::string& address, int port, Handler handler);
  ~WebServer();

 private:
  std::unique_ptr<httplib::Server> server_;
  Descriptor listener_;
  std::thread thread_;
};

}  // namespace quorin::standin::pbx
