// A name server on loopback that takes every question and answers none, for a host in a process of
// its own: it reaches it through a resolver configuration of its own, in a mount namespace of its
// own (see resolving_command()).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch.h"

namespace quorin::test {

class SilentNameServer {
 public:
  explicit SilentNameServer(std::string configuration) : configuration_(std::move(configuration)) {
    // An address of its own, so that copies of the test can run at once.
    const unsigned number = static_cast<unsigned>(getpid());
    address_ = "127." + std::to_string(100 + number % 100) + "." +
               std::to_string(number / 100 % 250 + 1) + ".53";
    sockaddr_in at{.sin_family = AF_INET, .sin_port = htons(53), .sin_addr = {}, .sin_zero = {}};
    inet_pton(AF_INET, address_.c_str(), &at.sin_addr);
    // Left open across exec, for the other host to watch.
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
      bind_error_ = errno;
      close(fd_);
      fd_ = -1;
    }
    put_file(configuration_, "nameserver " + address_ + "\noptions timeout:30 attempts:1\n");
  }
  ~SilentNameServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentNameServer(const SilentNameServer&) = delete;
  SilentNameServer& operator=(const SilentNameServer&) = delete;

  int fd() const { return fd_; }
  const std::string& configuration() const { return configuration_; }
  bool may_not_bind() const { return bind_error_ == EACCES || bind_error_ == EPERM; }

 private:
  std::string configuration_;
  std::string address_;
  int fd_ = -1;
  int bind_error_ = 0;
};

// The words of a command that runs `program` with its words, with this name server as the only one.
// Needs the right to make a mount namespace, which --map-root-user gives where user namespaces are
// allowed.
inline std::vector<std::string> resolving_command(const SilentNameServer& server,
                                                  std::vector<std::string> program) {
  std::vector<std::string> words = {"unshare",
                                    "--mount",
                                    "--map-root-user",
                                    "sh",
                                    "-c",
                                    R"(mount --bind "$0" /etc/resolv.conf && exec "$@")",
                                    server.configuration()};
  words.insert(words.end(), program.begin(), program.end());
  return words;
}

}  // namespace quorin::test
