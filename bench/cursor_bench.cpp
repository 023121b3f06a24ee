// The arrow cursor's move, the screen-area save and restore against a
// memcpy of the same plane bytes, the monochrome capture, and bitmaps with
// and without a transform.
#include "bench_util.h"

#include <random>

#include "core/driver.h"
#include "cursor/cursor.h"

namespace svga::bench {
namespace {

struct Position {
  uint16_t x, y;
};

std::vector<Position> RandomPositions(size_t n) {
  std::mt19937 rng(1);
  std::vector<Position> v(n);
  for (Position& p : v) p = {static_cast<uint16_t>(rng() % 1017), static_cast<uint16_t>(rng() % 767)};
  return v;
}

Driver& DriverOf(BenchPc& b) { return *static_cast<Driver*>(b.Pc().gate.Module(b.Host().LoadSegment())); }

// One SetCursor through the host: the old arrow erased, the new one saved
// and drawn, at random positions.
void BM_ArrowCursorMove(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  const unsigned setCursor = b.Index("SetCursor");
  const std::vector<Position> at = RandomPositions(4096);
  size_t i = 0;
  for (auto _ : state) {
    const Position p = at[i++ & 4095];
    b.Call(setCursor, {1, p.x, p.y});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrowCursorMove);

// The same move without the call gate: the routine alone.
void BM_ArrowCursorMoveRoutine(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  Driver& d = DriverOf(b);
  const std::vector<Position> at = RandomPositions(4096);
  size_t i = 0;
  for (auto _ : state) {
    const Position p = at[i++ & 4095];
    SetCursor(d, 1, static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrowCursorMoveRoutine);

// SaveRect and RestoreRect of 254 full rows, the most AreaStore holds,
// against one memcpy of the same 254 x 128 byte addresses of four planes.
void BM_SaveRestore254Rows(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  const unsigned save = b.Index("SaveRect"), restore = b.Index("RestoreRect");
  const double base = MemcpyNs(size_t{254} * 128 * 4);
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    b.Call(save, {0, 300, 1023, 553});
    b.Call(restore, {});
    w.Stop();
  }
  ReportRatio(state, w.Total(), base);
}
BENCHMARK(BM_SaveRestore254Rows);

// A capture of 128 rows: four plane reads per byte address, against a memcpy
// of the four planes of those rows.
void BM_CaptureMonochrome128(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  platform::FarPtr info;
  b.Host().Memory().Reserve(6, 0, info);
  const unsigned capture = b.Index("CaptureMonochrome");
  const double base = MemcpyNs(size_t{128} * 128 * 4);
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    b.Call(capture, {400, 128, info.seg, info.off});
    w.Stop();
  }
  ReportRatio(state, w.Total(), base);
}
BENCHMARK(BM_CaptureMonochrome128);

// 10,000 DrawBitmap calls of a 32 x 32 bitmap at random places, with the
// transform code given as the argument (0 none, 1 a quarter turn).
void BM_DrawBitmap10000(benchmark::State& state) {
  BenchPc b;
  b.OpenFullScreen();
  std::mt19937 rng(2);
  std::vector<uint8_t> bits(32 * 4);
  for (uint8_t& v : bits) v = static_cast<uint8_t>(rng());
  platform::FarPtr bitmap;
  b.Host().Memory().Place(bits, bitmap);
  const unsigned draw = b.Index("DrawBitmap");
  const auto transform = static_cast<uint16_t>(state.range(0));
  // Each call moves the current position by (dx, dy) to the next place; the
  // list ends where it starts, so every round draws the same bitmaps.
  const std::vector<Position> at = RandomPositions(10000);
  std::vector<Position> step(at.size());
  for (size_t i = 0; i < at.size(); ++i) {
    const Position from = at[(i + at.size() - 1) % at.size()], to = at[i];
    step[i] = {static_cast<uint16_t>(to.x % 992 - from.x % 992), static_cast<uint16_t>(to.y % 736 - from.y % 736)};
  }
  b.Call("MoveTo", {static_cast<uint16_t>(at.back().x % 992), static_cast<uint16_t>(at.back().y % 736)});
  for (auto _ : state) {
    for (const Position& s : step) b.Call(draw, {bitmap.seg, bitmap.off, 32, 4, s.x, s.y, 31, 31, transform});
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_DrawBitmap10000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace svga::bench
