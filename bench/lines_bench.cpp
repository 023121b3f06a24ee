// The line, rectangle and grid entries through the call gate, each against
// the memset time of the plane bytes it writes (four per byte address).
#include <cmath>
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

// 10,000 lines with both ends on the screen, fixed seed: a random start, a
// length uniform from 0 to 200 and a uniform direction.
const Lines& RandomLines() {
  static const Lines lines = [] {
    Lines l;
    std::mt19937 rng(20260101);
    std::uniform_real_distribution<double> length(0.0, 200.0);
    std::uniform_real_distribution<double> angle(0.0, 2 * 3.14159265358979);
    while (l.ends.size() < 10000) {
      const int x0 = static_cast<int>(rng() % 1024);
      const int y0 = static_cast<int>(rng() % 768);
      const double r = length(rng);
      const double a = angle(rng);
      const int dx = static_cast<int>(std::lround(r * std::cos(a)));
      const int dy = static_cast<int>(std::lround(r * std::sin(a)));
      const int x1 = x0 + dx;
      const int y1 = y0 + dy;
      if (x1 < 0 || x1 > 1023 || y1 < 0 || y1 > 767) continue;
      l.ends.push_back(
          {static_cast<uint16_t>(x0), static_cast<uint16_t>(y0), static_cast<uint16_t>(x1), static_cast<uint16_t>(y1)});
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
  state.counters["pixels_per_line"] = static_cast<double>(lines.planeBytes) / 4.0 /
                                      static_cast<double>(lines.ends.size());
  state.counters["ns_per_line"] = w.Total() / static_cast<double>(state.iterations()) /
                                  static_cast<double>(lines.ends.size());
}

void BM_DrawLineRandom(benchmark::State& state) { RunLines(state, "DrawLine"); }
BENCHMARK(BM_DrawLineRandom)->Unit(benchmark::kMicrosecond);

void BM_DrawLineAltRandom(benchmark::State& state) { RunLines(state, "DrawLineAlt"); }
BENCHMARK(BM_DrawLineAltRandom)->Unit(benchmark::kMicrosecond);

void RunFullScreen(benchmark::State& state, std::string_view entry, platform::Isa isa, uint16_t color = 15) {
  BenchPc pc;
  if (!UseClone(state, pc.Pc().adapter, isa)) return;
  pc.OpenFullScreen();
  pc.Session().SetColor(color);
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

// The fills, each in every instruction-set clone.
void BM_FillRectFullScreen(benchmark::State& state, platform::Isa isa) { RunFullScreen(state, "FillRect", isa); }
SVGA_BENCHMARK_CLONES(BM_FillRectFullScreen, ->Unit(benchmark::kMicrosecond));

// Colour 9 (planes 0 and 3) under OR: each word read, combined and written.
void BM_FillRectFullScreenColour9(benchmark::State& state, platform::Isa isa) {
  RunFullScreen(state, "FillRect", isa, 9);
}
SVGA_BENCHMARK_CLONES(BM_FillRectFullScreenColour9, ->Unit(benchmark::kMicrosecond));

void BM_ClearRectFullScreen(benchmark::State& state, platform::Isa isa) { RunFullScreen(state, "ClearRect", isa); }
SVGA_BENCHMARK_CLONES(BM_ClearRectFullScreen, ->Unit(benchmark::kMicrosecond));

void BM_InvertRectFullScreen(benchmark::State& state, platform::Isa isa) { RunFullScreen(state, "InvertRect", isa); }
SVGA_BENCHMARK_CLONES(BM_InvertRectFullScreen, ->Unit(benchmark::kMicrosecond));

// FillRect of `percent` of the screen (the same shape as the screen, at the
// top left) in colour 15 (a plain store between the edges) or 9 (each byte
// read and combined): the fixed cost of a call against the cost per row.
void BM_FillRectPartScreen(benchmark::State& state, platform::Isa isa) {
  BenchPc pc;
  if (!UseClone(state, pc.Pc().adapter, isa)) return;
  pc.OpenFullScreen();
  pc.Session().SetColor(static_cast<uint16_t>(state.range(1)));
  const unsigned index = pc.Index("FillRect");
  const double side = std::sqrt(static_cast<double>(state.range(0)) / 100.0);
  const auto w = static_cast<uint16_t>(std::lround(1024 * side)), h = static_cast<uint16_t>(std::lround(768 * side));
  const double base = MemsetNs(size_t{w} / 8 * h * 4);
  Stopwatch sw;
  for (auto _ : state) {
    sw.Start();
    pc.Call(index, {0, 0, static_cast<uint16_t>(w - 1), static_cast<uint16_t>(h - 1)});
    sw.Stop();
  }
  ReportRatio(state, sw.Total(), base);
}
SVGA_BENCHMARK_CLONES(BM_FillRectPartScreen, ->ArgsProduct({{1, 4, 16, 25}, {15, 9}})->ArgNames({"percent", "colour"}));

// FillRect of one byte (8 x 1 pixels): the fixed cost of a rectangle call.
void BM_FillRectOneByte(benchmark::State& state, platform::Isa isa) {
  BenchPc pc;
  if (!UseClone(state, pc.Pc().adapter, isa)) return;
  pc.OpenFullScreen();
  pc.Session().SetColor(9);
  const unsigned index = pc.Index("FillRect");
  for (auto _ : state) pc.Call(index, {16, 100, 23, 100});
}
SVGA_BENCHMARK_CLONES(BM_FillRectOneByte);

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
