// Text through the call gate: bitmap-font strings at random positions and
// stroke-font strings, per call.
#include <random>
#include <string_view>

#include "bench_util.h"

namespace svga::bench {
namespace {

constexpr int kCalls = 10000;
constexpr std::string_view kSixteen = "Pin 12 = VCC 5V!";

struct Position {
  uint16_t x, y;
};

// Random cells on the screen; `alignment` 8 gives byte-aligned columns only,
// 1 any column.
std::vector<Position> RandomPositions(int alignment, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Position> p(kCalls);
  for (Position& q : p) {
    q.x = static_cast<uint16_t>(rng() % (1024 - 8 * kSixteen.size()) / alignment * alignment);
    q.y = static_cast<uint16_t>(7 + rng() % 761);
  }
  return p;
}

// 10,000 DrawText calls of 16 characters per iteration; ns_per_call is the
// figure to read.
void BM_DrawText16(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  b.Call("SetXorMode");  // keeps the screen from filling up
  const platform::FarPtr text = PlaceCounted(b, kSixteen);
  const std::vector<Position> positions = RandomPositions(static_cast<int>(state.range(0)), 1);
  const unsigned entry = b.Index("DrawText");
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    for (const Position& p : positions) b.Call(entry, {text.seg, text.off, p.x, p.y});
    w.Stop();
  }
  state.counters["ns_per_call"] = w.Total() / static_cast<double>(state.iterations() * kCalls);
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_DrawText16)->Arg(8)->Arg(1)->ArgName("alignment")->Unit(benchmark::kMillisecond);

// 1,000 DrawStrokeText calls of 16 characters at size 2 per iteration.
void BM_DrawStrokeText16(benchmark::State& state) {
  constexpr int kStrokeCalls = 1000;
  BenchPc b;
  b.OpenFullScreen();
  b.Call("SetXorMode");
  const platform::FarPtr text = PlaceCounted(b, kSixteen);
  std::mt19937 rng(2);
  std::vector<Position> positions(kStrokeCalls);
  for (Position& q : positions) q = {static_cast<uint16_t>(rng() % 760), static_cast<uint16_t>(14 + rng() % 750)};
  // Each call moves the pen from the last start point to the next, as the
  // entry leaves the current position at the string's start.
  std::vector<Position> steps(kStrokeCalls);
  for (int i = 0; i < kStrokeCalls; ++i) {
    const Position from = positions[(i + kStrokeCalls - 1) % kStrokeCalls];
    steps[i] = {static_cast<uint16_t>(positions[i].x - from.x), static_cast<uint16_t>(positions[i].y - from.y)};
  }
  b.Call("MoveTo", {positions.back().x, positions.back().y});
  const unsigned stroke = b.Index("DrawStrokeText");
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    for (const Position& step : steps) b.Call(stroke, {text.seg, text.off, step.x, step.y, 2});
    w.Stop();
  }
  state.counters["ns_per_call"] = w.Total() / static_cast<double>(state.iterations() * kStrokeCalls);
  state.SetItemsProcessed(state.iterations() * kStrokeCalls);
}
BENCHMARK(BM_DrawStrokeText16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace svga::bench
