// quorin-standin-pbx [PORT]: serves the sample company on loopback until it is told to end.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "standin/pbx/pbx.h"

int main(int argc, char** argv) try {
  using namespace quorin::standin;

  char* rest = nullptr;
  const long port = argc > 1 ? std::strtol(argv[1], &rest, 10) : 0;
  if (argc > 2 || (rest != nullptr && *rest != '\0') || port < 0 || port > 65535) {
    std::fputs("usage: quorin-standin-pbx [PORT]\n", stderr);
    return 2;
  }

  // Blocked before any thread starts, so that only sigwait() takes them.
  sigset_t endings;
  sigemptyset(&endings);
  sigaddset(&endings, SIGINT);
  sigaddset(&endings, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &endings, nullptr);

  Pbx pbx(static_cast<int>(port));
  pbx.forget(false);
  // Scripts wait for this line and read it.
  std::printf("PBX listening: address=%s port=%d sn=%s user=%s password=%s\n", kLoopback,
              pbx.port(), kSerialNumber, kUser, kPassword);
  std::fflush(stdout);

  int ending = 0;
  sigwait(&endings, &ending);
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "%s\n", error.what());
  return 1;
}
