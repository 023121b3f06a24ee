// libFuzzer target over the board job: the input is one layer file, Gerber
// or Excellon as its content says, read by the board reader, planned at its
// fitted view, and played through the driver call by call under the write
// audit, ending in a screen dump. Small limits keep each input fast; a
// finding prints what failed and aborts, so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "board/tests/fuzz_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string failure = svga1024::board::test::RunBoardInput(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!failure.empty()) {
    std::fprintf(stderr, "board fuzzer: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
