// The slowest single calls known, one benchmark each, so that a change that
// makes any of them slower (or a time bomb that returns) shows in the
// figures. Most of their work falls off the screen.
#include "bench_util.h"

namespace svga::bench {
namespace {

void RunOne(benchmark::State& state, BenchPc& b, std::string_view entry, std::initializer_list<uint16_t> words) {
  const unsigned index = b.Index(entry);
  for (auto _ : state) b.Call(index, words);
}

// A 45-degree trace 65535 wide at scale 32 in a 32767-wide window: some
// 23,000 offsets of five lines each, 32 world lines to a device line.
void BM_WorstDrawTraceWide45(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen(32);
  b.Call("SetScale", {32});
  b.Call("SetClipWindow", {0, 0, 32767, 24575});
  b.Call("SetXorMode");
  RunOne(state, b, "DrawTrace", {0, 0, 20000, 20000, 65535, 1});
}
BENCHMARK(BM_WorstDrawTraceWide45)->Unit(benchmark::kMillisecond);

// The same trace with the window's image moved off the screen by the
// origin: every line is clipped and mapped, and none lands on the screen.
void BM_WorstDrawTraceWide45OffScreen(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen(32);
  b.Call("SetScale", {32});
  b.Call("SetClipWindow", {0, 0, 32767, 24575});
  b.Call("SetOrigin", {static_cast<uint16_t>(-4000), 0});
  b.Call("SetXorMode");
  RunOne(state, b, "DrawTrace", {0, 0, 20000, 20000, 65535, 1});
}
BENCHMARK(BM_WorstDrawTraceWide45OffScreen)->Unit(benchmark::kMillisecond);

// A filled circle of radius 32767 at scale 1: 65,535 rows, all but 768 of
// them above or below the screen.
void BM_WorstDrawOvalFilledR32767(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  b.Call("SetXorMode");
  RunOne(state, b, "DrawOval", {0, 0, 32767, 32767, 1});
}
BENCHMARK(BM_WorstDrawOvalFilledR32767)->Unit(benchmark::kMillisecond);

// The outline of the same circle: 8 x 23,000 points, nearly all clipped.
void BM_WorstDrawOvalOutlineR32767(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  b.Call("SetXorMode");
  RunOne(state, b, "DrawOval", {0, 0, 32767, 32767, 0});
}
BENCHMARK(BM_WorstDrawOvalOutlineR32767)->Unit(benchmark::kMillisecond);

// Every pixel of the screen a grid dot.
void BM_WorstDrawGrid1(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  b.Call("SetXorMode");
  RunOne(state, b, "DrawGrid", {1});
}
BENCHMARK(BM_WorstDrawGrid1)->Unit(benchmark::kMillisecond);

// The largest band the capture takes.
void BM_WorstCaptureMonochrome(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  platform::FarPtr info;
  b.Host().Memory().Reserve(6, 0, info);
  RunOne(state, b, "CaptureMonochrome", {0, 768, info.seg, info.off});
}
BENCHMARK(BM_WorstCaptureMonochrome)->Unit(benchmark::kMillisecond);

// A thick arc of the largest radius and width, a quarter turn.
void BM_WorstDrawThickArc(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  b.Call("SetXorMode");
  RunOne(state, b, "DrawThickArc", {0, 0, 100, 0, 0, 100, 16000, 16000});
}
BENCHMARK(BM_WorstDrawThickArc)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace svga::bench
