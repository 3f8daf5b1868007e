// libFuzzer's way into the target that --target=NAME chooses.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/text.h"
#include "tests/fuzz/targets.h"

namespace {

const quorin::fuzz::Target* chosen = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (const char* argument : std::span(*argv, *argc)) {
    for (const auto& target : quorin::fuzz::targets()) {
      if (quorin::after(argument, "--target=") == target.name) chosen = &target;
    }
  }
  if (chosen != nullptr) return 0;
  std::fputs("usage: fuzzer --target=NAME [libFuzzer's options] [FILE or FOLDER...]\n", stderr);
  std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  chosen->run(quorin::view(data, size));
  return 0;
}
