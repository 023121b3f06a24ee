// The line, rectangle and grid entries through the call gate, each against
// the memset time of the plane bytes it writes (four per byte address).
#include <cstdlib>
#include <random>

#include "bench_util.h"

namespace svga::bench {
namespace {

constexpr size_t kScreenPlaneBytes = 1024 / 8 * 768 * 4;  // 393,216 bytes

struct Lines {
  std::vector<std::array<uint16_t, 4>> ends;
  size_t planeBytes = 0;  // four per pixel written
};

// 10,000 lines of length up to 200 with both ends on the screen, fixed seed.
const Lines& RandomLines() {
  static const Lines lines = [] {
    Lines l;
    std::mt19937 rng(20260101);
    while (l.ends.size() < 10000) {
      const int x0 = static_cast<int>(rng() % 1024);
      const int y0 = static_cast<int>(rng() % 768);
      const int dx = static_cast<int>(rng() % 401) - 200;
      const int dy = static_cast<int>(rng() % 401) - 200;
      const int x1 = x0 + dx;
      const int y1 = y0 + dy;
      if (dx * dx + dy * dy > 200 * 200 || x1 < 0 || x1 > 1023 || y1 < 0 || y1 > 767) continue;
      l.ends.push_back({static_cast<uint16_t>(x0), static_cast<uint16_t>(y0), static_cast<uint16_t>(x1),
                        static_cast<uint16_t>(y1)});
      l.planeBytes += 4 * static_cast<size_t>(std::max(std::abs(dx), std::abs(dy)) + 1);
    }
    return l;
  }();
  return lines;
}

void RunLines(benchmark::State& state, std::string_view entry) {
  BenchPc pc;
  pc.OpenFullScreen();
  const unsigned index = pc.Index(entry);
  const Lines& lines = RandomLines();
  const double base = MemsetNs(lines.planeBytes);
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    for (const auto& e : lines.ends) pc.Call(index, {e[0], e[1], e[2], e[3]});
    w.Stop();
  }
  ReportRatio(state, w.Total(), base, static_cast<int64_t>(lines.ends.size()));
  state.counters["pixels_per_line"] = static_cast<double>(lines.planeBytes) / 4.0 / static_cast<double>(lines.ends.size());
  state.counters["ns_per_line"] =
      w.Total() / static_cast<double>(state.iterations()) / static_cast<double>(lines.ends.size());
}

void BM_DrawLineRandom(benchmark::State& state) { RunLines(state, "DrawLine"); }
BENCHMARK(BM_DrawLineRandom)->Unit(benchmark::kMicrosecond);

void BM_DrawLineAltRandom(benchmark::State& state) { RunLines(state, "DrawLineAlt"); }
BENCHMARK(BM_DrawLineAltRandom)->Unit(benchmark::kMicrosecond);

void RunFullScreen(benchmark::State& state, std::string_view entry) {
  BenchPc pc;
  pc.OpenFullScreen();
  const unsigned index = pc.Index(entry);
  const double base = MemsetNs(kScreenPlaneBytes);
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    pc.Call(index, {0, 0, 1023, 767});
    w.Stop();
  }
  ReportRatio(state, w.Total(), base);
}

void BM_FillRectFullScreen(benchmark::State& state) { RunFullScreen(state, "FillRect"); }
BENCHMARK(BM_FillRectFullScreen)->Unit(benchmark::kMicrosecond);

void BM_ClearRectFullScreen(benchmark::State& state) { RunFullScreen(state, "ClearRect"); }
BENCHMARK(BM_ClearRectFullScreen)->Unit(benchmark::kMicrosecond);

void BM_InvertRectFullScreen(benchmark::State& state) { RunFullScreen(state, "InvertRect"); }
BENCHMARK(BM_InvertRectFullScreen)->Unit(benchmark::kMicrosecond);

// 256 x 192 dots, one byte address each.
void BM_DrawGrid4FullScreen(benchmark::State& state) {
  BenchPc pc;
  pc.OpenFullScreen();
  const unsigned index = pc.Index("DrawGrid");
  const double base = MemsetNs(256 * 192 * 4);
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    pc.Call(index, {4});
    w.Stop();
  }
  ReportRatio(state, w.Total(), base, 256 * 192);
}
BENCHMARK(BM_DrawGrid4FullScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace svga::bench
