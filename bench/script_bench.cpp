// A whole call script played as `svga1024 run` plays it (check, fresh PC,
// load, handshake, every line): the native figure that the web page's run
// of the same script is set against (web/tests/bench.mjs).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "host/script.h"

namespace {

void BM_DemoScript(benchmark::State& state) {
  std::ifstream in(std::string(SVGA_SOURCE_DIR) + "/examples/demo.calls", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) {
    state.SkipWithError("cannot read examples/demo.calls");
    return;
  }
  const svga::host::RunOptions options;
  for (auto _ : state) {
    std::ostringstream out, err;
    if (svga::host::RunScript("examples/demo.calls", text, options, out, err) != svga::host::kExitOk) {
      state.SkipWithError(err.str().c_str());
      return;
    }
    benchmark::DoNotOptimize(out.str().size());
  }
}
BENCHMARK(BM_DemoScript)->Unit(benchmark::kMillisecond);

}  // namespace
