// What the exit's gate costs the host's threads: the cheapest calls that pass it, on 1, 4 and 8
// threads at once, each with one more pass of the gate around it, against the same calls alone.
#include <barrier>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <quorin/cipher.h>
#include <quorin/login_helpers.h>
#include <quorin/pbxapp.h>

#include "bench/report.h"
#include "runtime/ending.h"
#include "runtime/text.h"

namespace quorin::bench {
namespace {

constexpr int kCallsPerThread = 100'000;
constexpr int kTries = 7;

// The wall time, in seconds, of `threads` threads making kCallsPerThread calls each.
double seconds_for(int threads, const std::function<void()>& call) {
  std::barrier start(threads + 1);
  std::vector<std::thread> workers;
  for (int n = 0; n < threads; ++n) {
    workers.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kCallsPerThread; ++i) call();
    });
  }
  const auto began = std::chrono::steady_clock::now();
  start.arrive_and_wait();
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// The best of several tries of each, taken in turns, so that both meet the same machine.
void compare(const char* name, const std::function<void()>& call) {
  for (const int threads : {1, 4, 8}) {
    double alone = 1e9;
    double gated = 1e9;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      alone = std::min(alone, seconds_for(threads, call));
      gated = std::min(gated, seconds_for(threads, [&] {
                         const CryptoUse use;
                         require(static_cast<bool>(use), "a use before the exit");
                         call();
                       }));
    }
    const double per_call = 1e9 / kCallsPerThread;
    report({.name = format("%s on %d threads, with one more pass of the gate", name, threads),
            .value = gated * per_call,
            .unit = "ns",
            .baseline_name = "the call alone",
            .baseline = alone * per_call,
            .at_most = 1.05});
  }
}

// A pass of the gate and nothing else, beside a call that does nothing: the difference is the
// gate's own cost.
void gate_alone() {
  for (const int threads : {1, 4, 8}) {
    double empty = 1e9;
    double gate = 1e9;
    for (int attempt = 0; attempt < kTries; ++attempt) {
      empty = std::min(empty, seconds_for(threads, [] {}));
      gate = std::min(gate, seconds_for(threads, [] {
                        const CryptoUse use;
                        require(static_cast<bool>(use), "a use before the exit");
                      }));
    }
    report({.name = format("a pass of the gate alone, on %d threads", threads),
            .value = gate * 1e9 / kCallsPerThread,
            .unit = "ns",
            .baseline_name = "a call that does nothing",
            .baseline = empty * 1e9 / kCallsPerThread});
  }
}

}  // namespace

void run_benchmarks() {
  gate_alone();
  AuthInfo* tokens = pbxapp_generate_authinfo("bench");
  require(tokens != nullptr, "a set of tokens");
  const std::string token = tokens->token;
  void* issued = tokens;
  pbxapp_free(&issued);
  compare("pbxapp_verify_token",
          [&] { require(pbxapp_verify_token(token.c_str()) == 0, "a valid token"); });

  const unsigned char text[] = "0123456789abcdef";
  compare("kp_aes_encrypt of 16 bytes", [&] {
    int length = 0;
    void* sealed = kp_aes_encrypt(text, 0, 16, "9f27c41be08d53a6", &length);
    require(sealed != nullptr, "an encryption");
    pbxapp_free(&sealed);
  });
}

}  // namespace quorin::bench
