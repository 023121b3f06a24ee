// The adapter model against the memory traffic it stands for, the display's
// clear, and the cost of one far call through the call gate.
#include "bench_util.h"

namespace svga::bench {
namespace {

constexpr uint32_t kScreenAddresses = 1024 / 8 * 768;  // 98,304 byte addresses
constexpr size_t kScreenPlaneBytes = kScreenAddresses * 4;  // 393,216 bytes

void SetUpWriteModeZeroOr(platform::Adapter& a) {
  a.SetPlanarModeDefaults();
  a.Out(platform::kGfxIndexPort, platform::kGfxFunctionSelect);
  a.Out(platform::kGfxDataPort, platform::kFunctionOr);
  a.Out(platform::kSeqIndexPort, platform::kSeqMapMask);
  a.Out(platform::kSeqDataPort, 0x05);
}

// A full screen of read-then-write accesses as one run operation.
void BM_AdapterScreenRun(benchmark::State& state) {
  platform::Adapter a;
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
BENCHMARK(BM_AdapterScreenRun);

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
