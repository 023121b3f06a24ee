// The area entries through the call gate at scale 1, in batches of many
// calls at seeded random places on the screen. "ns_per_call" is the time of
// one call; "ratio" sets the batch against a memset of the plane words its
// calls touch.
#include <cmath>
#include <random>
#include <vector>

#include "bench_util.h"

namespace svga::bench {
namespace {

using Words = std::vector<uint16_t>;

uint16_t W(int v) { return static_cast<uint16_t>(v); }

// The bytes of plane words one call of the batch touches on average,
// from the first calls drawn alone on a cleared screen.
size_t TouchedBytes(const char* entry, const std::vector<Words>& calls) {
  BenchPc b;
  b.OpenFullScreen();
  const unsigned index = b.Index(entry);
  platform::Adapter& a = b.Pc().adapter;
  constexpr uint32_t kScreenAddresses = 1024 / 8 * 768;
  const size_t sample = std::min<size_t>(calls.size(), 50);
  size_t words = 0;
  for (size_t i = 0; i < sample; ++i) {
    for (uint32_t addr = 0; addr < kScreenAddresses; ++addr) a.SetWord(addr, 0);
    b.Host().Call(index, calls[i]);
    for (uint32_t addr = 0; addr < kScreenAddresses; ++addr) words += a.Word(addr) != 0;
  }
  return words * 4 / sample;
}

// Runs the batch of calls once per iteration and reports the time per call.
void RunBatch(benchmark::State& state, const char* entry, const std::vector<Words>& calls,
              platform::Isa isa = platform::StartupIsa()) {
  const double base = MemsetNs(TouchedBytes(entry, calls) * calls.size());
  BenchPc b;
  if (!UseClone(state, b.Pc().adapter, isa)) return;
  b.OpenFullScreen();
  // Under XOR the screen does not fill up, so every batch does the same work.
  b.Call("SetXorMode");
  const unsigned index = b.Index(entry);
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    for (const Words& c : calls) b.Host().Call(index, c);
    w.Stop();
  }
  state.counters["ns_per_call"] = w.Total() /
                                  (static_cast<double>(state.iterations()) * static_cast<double>(calls.size()));
  ReportRatio(state, w.Total(), base, static_cast<int64_t>(calls.size()));
}

std::vector<Words> Circles(int count, int radius, int fill) {
  std::mt19937 rng(1);
  std::vector<Words> calls;
  for (int i = 0; i < count; ++i) {
    const int x = 30 + static_cast<int>(rng() % 964), y = 30 + static_cast<int>(rng() % 708);
    calls.push_back({W(x), W(y), W(radius), W(radius), W(fill)});
  }
  return calls;
}

// The filled areas' rows go to the adapter as spans: each in every
// instruction-set clone.
void BM_FilledCircleR20(benchmark::State& state, platform::Isa isa) {
  RunBatch(state, "DrawOval", Circles(10000, 20, 1), isa);
}
SVGA_BENCHMARK_CLONES(BM_FilledCircleR20, ->Unit(benchmark::kMillisecond));

void BM_OutlineCircleR20(benchmark::State& state) { RunBatch(state, "DrawOval", Circles(10000, 20, 0)); }
BENCHMARK(BM_OutlineCircleR20)->Unit(benchmark::kMillisecond);

// Width 9, round ends, length up to 200 in any direction.
void BM_RoundTraceW9(benchmark::State& state, platform::Isa isa) {
  std::vector<Words> calls;
  for (const auto& [x0, y0, x1, y1] : RandomTraceEnds(10000)) calls.push_back({W(x0), W(y0), W(x1), W(y1), 9, 2});
  RunBatch(state, "DrawTrace", calls, isa);
}
SVGA_BENCHMARK_CLONES(BM_RoundTraceW9, ->Unit(benchmark::kMillisecond));

// Quarter rings of inner radius 50 and width 9, the quadrant varying.
void BM_ThickArcQuarterR50W9(benchmark::State& state, platform::Isa isa) {
  std::mt19937 rng(3);
  std::vector<Words> calls;
  for (int i = 0; i < 1000; ++i) {
    const int cx = 70 + static_cast<int>(rng() % 884), cy = 70 + static_cast<int>(rng() % 628);
    const int sx = i % 2 ? 1 : -1, sy = i % 4 < 2 ? 1 : -1;
    calls.push_back({W(cx), W(cy), W(cx + 10 * sx), W(cy), W(cx), W(cy + 10 * sy), 50, 9});
  }
  RunBatch(state, "DrawThickArc", calls, isa);
}
SVGA_BENCHMARK_CLONES(BM_ThickArcQuarterR50W9, ->Unit(benchmark::kMillisecond));

}  // namespace
}  // namespace svga::bench
