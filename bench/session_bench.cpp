// The Session layer: a typed call against the same call through the raw
// host path, measured in one run, and the cost of opening a session.
#include "bench_util.h"

namespace svga::bench {
namespace {

// GetColor through the host's entry table and the call gate alone.
void BM_GetColorRawHost(benchmark::State& state) {
  BenchPc pc;
  const unsigned index = pc.Index("GetColor");
  for (auto _ : state) {
    const platform::CallResult r = pc.Host().Call(index, {});
    benchmark::DoNotOptimize(r.regs.ax);
  }
}
BENCHMARK(BM_GetColorRawHost);

// The same call through Session's typed call: its result type, recorder
// check and argument placement on top of the raw path.
void BM_GetColorSession(benchmark::State& state) {
  BenchPc pc;
  svga1024::Session& s = pc.Session();
  for (auto _ : state) {
    const svga1024::Result<uint8_t> r = s.GetColor();
    benchmark::DoNotOptimize(r.value_or(0));
  }
}
BENCHMARK(BM_GetColorSession);

// A call by name, parsed as a script line.
void BM_GetColorByName(benchmark::State& state) {
  BenchPc pc;
  svga1024::Session& s = pc.Session();
  for (auto _ : state) {
    const svga1024::Result<svga1024::CallOutput> r = s.Call("GetColor", {});
    benchmark::DoNotOptimize(r.ok());
  }
}
BENCHMARK(BM_GetColorByName);

// A fresh PC, the built-in driver image loaded and the handshake made.
void BM_SessionOpen(benchmark::State& state) {
  for (auto _ : state) {
    svga1024::Result<svga1024::Session> r = svga1024::Session::Open();
    benchmark::DoNotOptimize(r.ok());
  }
}
BENCHMARK(BM_SessionOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace svga::bench
