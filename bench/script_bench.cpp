// A whole call script played on a Session as `svga1024 run` plays it
// (check, fresh PC, load, handshake, every line), then the screen read out:
// the work of one run in the web page, natively, which web/tests/bench.mjs
// sets the page's figure against.
#include <benchmark/benchmark.h>
#include <svga1024/player.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

void BM_DemoScript(benchmark::State& state) {
  std::ifstream in(std::string(SVGA_SOURCE_DIR) + "/examples/demo.calls", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  svga1024::Result<svga1024::Session> opened = svga1024::Session::Open();
  if (text.empty() || !opened.ok()) {
    state.SkipWithError(text.empty() ? "cannot read examples/demo.calls" : opened.error().c_str());
    return;
  }
  svga1024::Session& session = opened.value();
  for (auto _ : state) {
    const svga1024::Result<svga1024::RunOutput> run = svga1024::RunScript(session, text, "examples/demo.calls");
    if (!run.ok() || run->exitStatus != 0) {
      state.SkipWithError(run.ok() ? run->err.c_str() : run.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(session.Screen().data());
  }
}
BENCHMARK(BM_DemoScript)->Unit(benchmark::kMillisecond);

}  // namespace
