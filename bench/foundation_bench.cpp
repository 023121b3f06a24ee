// The adapter model against the memory traffic it stands for, the display's
// clear, and the cost of one far call through the call gate.
#include <cmath>
#include <random>

#include "bench_util.h"

namespace svga::bench {
namespace {

constexpr uint32_t kScreenAddresses = 1024 / 8 * 768;       // 98,304 byte addresses
constexpr size_t kScreenPlaneBytes = kScreenAddresses * 4;  // 393,216 bytes

void SetUpWriteModeZeroOr(platform::Adapter& a) {
  a.SetPlanarModeDefaults();
  a.Out(platform::kGfxIndexPort, platform::kGfxFunctionSelect);
  a.Out(platform::kGfxDataPort, platform::kFunctionOr);
  a.Out(platform::kSeqIndexPort, platform::kSeqMapMask);
  a.Out(platform::kSeqDataPort, 0x05);
}

// A full screen of read-then-write accesses as one run operation.
void BM_AdapterScreenRun(benchmark::State& state, platform::Isa isa) {
  platform::Adapter a;
  if (!UseClone(state, a, isa)) return;
  SetUpWriteModeZeroOr(a);
  const double base = MemsetNs(kScreenPlaneBytes);
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    a.ReadWriteRun(0, kScreenAddresses, 0xA5);
    benchmark::ClobberMemory();
    w.Stop();
  }
  ReportRatio(state, w.Total(), base, kScreenAddresses);
}
SVGA_BENCHMARK_CLONES(BM_AdapterScreenRun);

// The rows of 200 discs of radius 20 at seeded places on the screen: the
// pixel runs a span batch hands to the adapter.
std::vector<platform::PixelRun> DiscRows() {
  std::mt19937 rng(1);
  std::vector<platform::PixelRun> runs;
  for (int disc = 0; disc < 200; ++disc) {
    const int cx = 30 + static_cast<int>(rng() % 964), cy = 30 + static_cast<int>(rng() % 708);
    for (int dy = -20; dy <= 20; ++dy) {
      const int half = static_cast<int>(std::sqrt(400.0 - dy * dy));
      runs.push_back({static_cast<int16_t>(cy + dy), static_cast<int16_t>(cx - half), static_cast<int16_t>(cx + half)});
    }
  }
  return runs;
}

// Plane words the runs touch, four bytes each.
size_t RunBytes(const std::vector<platform::PixelRun>& runs) {
  size_t words = 0;
  for (const platform::PixelRun& r : runs) words += static_cast<size_t>(r.x1 / 8 - r.x0 / 8 + 1);
  return words * 4;
}

// The disc rows as pixel runs under XOR in colour 9, against the memset of
// the plane words they touch.
void BM_AdapterPixelRuns(benchmark::State& state, platform::Isa isa) {
  platform::Adapter a;
  if (!UseClone(state, a, isa)) return;
  SetUpWriteModeZeroOr(a);
  a.Out(platform::kGfxIndexPort, platform::kGfxFunctionSelect);
  a.Out(platform::kGfxDataPort, platform::kFunctionXor);
  const std::vector<platform::PixelRun> runs = DiscRows();
  const double base = MemsetNs(RunBytes(runs));
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    a.ReadWritePixelRuns(runs.data(), static_cast<uint32_t>(runs.size()));
    benchmark::ClobberMemory();
    w.Stop();
  }
  ReportRatio(state, w.Total(), base, static_cast<int64_t>(runs.size()));
}
SVGA_BENCHMARK_CLONES(BM_AdapterPixelRuns);

// The same rows as byte spans with their edge masks.
void BM_AdapterSpans(benchmark::State& state, platform::Isa isa) {
  platform::Adapter a;
  if (!UseClone(state, a, isa)) return;
  SetUpWriteModeZeroOr(a);
  a.Out(platform::kGfxIndexPort, platform::kGfxFunctionSelect);
  a.Out(platform::kGfxDataPort, platform::kFunctionXor);
  const std::vector<platform::PixelRun> runs = DiscRows();
  std::vector<platform::ByteSpan> spans;
  for (const platform::PixelRun& r : runs) {
    const auto bytes = static_cast<uint32_t>(r.x1 / 8 - r.x0 / 8 + 1);
    spans.push_back({static_cast<uint32_t>(r.y) * 128 + static_cast<uint32_t>(r.x0 / 8), bytes,
                     static_cast<uint8_t>(0xFFu >> (r.x0 & 7)), static_cast<uint8_t>(0xFF00u >> (1 + (r.x1 & 7)))});
  }
  const double base = MemsetNs(RunBytes(runs));
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    a.ReadWriteSpans(spans.data(), static_cast<uint32_t>(spans.size()), 0xFF);
    benchmark::ClobberMemory();
    w.Stop();
  }
  ReportRatio(state, w.Total(), base, static_cast<int64_t>(spans.size()));
}
SVGA_BENCHMARK_CLONES(BM_AdapterSpans);

// The same accesses one at a time, as the rasterisers make them.
void BM_AdapterScreenSingle(benchmark::State& state) {
  platform::Adapter a;
  SetUpWriteModeZeroOr(a);
  const double base = MemsetNs(kScreenPlaneBytes);
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    for (uint32_t i = 0; i < kScreenAddresses; ++i) a.ReadWrite(i, static_cast<uint8_t>(i));
    benchmark::ClobberMemory();
    w.Stop();
  }
  ReportRatio(state, w.Total(), base, kScreenAddresses);
}
BENCHMARK(BM_AdapterScreenSingle);

void BM_Memset393216(benchmark::State& state) {
  std::vector<uint8_t> buf(kScreenPlaneBytes);
  for (auto _ : state) {
    std::memset(buf.data(), 0x5A, buf.size());
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buf.size()));
}
BENCHMARK(BM_Memset393216);

// OpenDisplay with its clear of 180E8h byte addresses (all four planes),
// then CloseDisplay; the clear dominates.
void BM_OpenDisplayClear(benchmark::State& state) {
  BenchPc b;
  platform::FarPtr out, status;
  b.Host().Memory().Reserve(2, 0, out);
  b.Host().Memory().Reserve(1, 0, status);
  const unsigned open = b.Index("OpenDisplay"), close = b.Index("CloseDisplay");
  const double base = MemsetNs(size_t{0x180E8} * 4);
  Stopwatch w;
  for (auto _ : state) {
    w.Start();
    b.Call(open, {out.seg, out.off, 1, status.seg, status.off});
    b.Call(close, {});
    w.Stop();
  }
  ReportRatio(state, w.Total(), base);
}
BENCHMARK(BM_OpenDisplayClear);

// One host call of a cheap entry: push, stub decode, dispatch, return.
void BM_CallGateGetColor(benchmark::State& state) {
  BenchPc b;
  const unsigned getColor = b.Index("GetColor");
  for (auto _ : state) {
    const platform::CallResult r = b.Call(getColor, {});
    benchmark::DoNotOptimize(r.regs.ax);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallGateGetColor);

}  // namespace
}  // namespace svga::bench
