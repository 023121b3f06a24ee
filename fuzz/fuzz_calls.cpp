// libFuzzer target: the input's bytes become a start (display open or not,
// a maximum scale) and a sequence of entry calls with words, strings, point
// lists, bitmaps and result buffers in host memory, or hostile pointers;
// every call runs under the write audit. A finding prints the call and
// aborts, so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <span>

#include "call_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  svga::test::CallPlayer player;
  const std::string failure = svga::test::PlayFuzzInput(player, std::span<const uint8_t>(data, size));
  if (!failure.empty()) {
    std::fprintf(stderr, "write audit: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
