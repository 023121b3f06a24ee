// Helpers shared by the benchmarks: a PC with the driver loaded, and the
// memset or memcpy time of the same bytes, measured in the same run, so
// that each figure can be read as a multiple of the memory traffic.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <svga1024/session.h>

#include "driver/entry_table.h"
#include "host/host.h"
#include "host/session_internal.h"
#include "platform/aligned.h"
#include "platform/isa.h"

namespace svga::bench {

// The fastest of several memsets of `bytes` bytes, in nanoseconds, into a
// buffer aligned as the planes are.
inline double MemsetNs(size_t bytes) {
  platform::AlignedVector<uint8_t> buf(bytes);
  double best = 1e30;
  for (int round = 0; round < 30; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memset(buf.data(), round, bytes);
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return best;
}

inline double MemcpyNs(size_t bytes) {
  platform::AlignedVector<uint8_t> a(bytes, 1), b(bytes);
  double best = 1e30;
  for (int round = 0; round < 30; ++round) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return best;
}

// Times the loop body itself, so the per-iteration figure can be set against
// the memory traffic as a counter.
class Stopwatch {
 public:
  void Start() { t0_ = std::chrono::steady_clock::now(); }
  void Stop() { total_ += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0_).count(); }
  double Total() const { return total_; }

 private:
  std::chrono::steady_clock::time_point t0_;
  double total_ = 0;
};

// The ends (x0, y0, x1, y1) of `count` seeded traces of length 0-200 in
// any direction, starting well inside the screen: the trace workload that
// the area benchmarks and the peer comparison both time.
inline std::vector<std::array<int, 4>> RandomTraceEnds(int count) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> angle(0, 2 * 3.14159265358979);
  std::vector<std::array<int, 4>> ends;
  for (int i = 0; i < count; ++i) {
    const double a = angle(rng);
    const double len = static_cast<double>(rng() % 201);
    const int x0 = 220 + static_cast<int>(rng() % 584), y0 = 220 + static_cast<int>(rng() % 328);
    ends.push_back({x0, y0, x0 + static_cast<int>(std::lround(len * std::cos(a))),
                    y0 + static_cast<int>(std::lround(len * std::sin(a)))});
  }
  return ends;
}

// The instruction-set clone a benchmark runs, in `adapter`; false, and the
// row skipped with the reason, when the processor cannot run it.
inline bool UseClone(benchmark::State& state, platform::Adapter& adapter, platform::Isa isa) {
  if (adapter.UseIsa(isa)) return true;
  state.SkipWithError(("this processor cannot run the " + std::string(platform::IsaName(isa)) + " clone").c_str());
  return false;
}

// ns per iteration against `baselineNs`: counters "baseline_ns" and "ratio".
inline void ReportRatio(benchmark::State& state, double totalNs, double baselineNs, int64_t itemsPerIteration = 1) {
  const double perIteration = totalNs / static_cast<double>(state.iterations());
  state.counters["baseline_ns"] = baselineNs;
  state.counters["ratio"] = perIteration / baselineNs;
  state.SetItemsProcessed(state.iterations() * itemsPerIteration);
}

// A session: the driver loaded and the handshake made. Calls by name go
// straight through the host's entry table and the call gate, so that the
// figures are those of the driver, not of the session's typed layer.
class BenchPc {
 public:
  BenchPc() : session_(Open()) {}
  svga1024::Session& Session() { return session_; }
  platform::Machine& Pc() { return *svga1024::SessionAccess::Of(session_).pc; }
  host::Host& Host() { return *svga1024::SessionAccess::Of(session_).host; }

  unsigned Index(std::string_view name) const { return FindEntry(name)->index; }
  platform::CallResult Call(unsigned index, std::initializer_list<uint16_t> words) {
    return Host().Call(index, std::span<const uint16_t>(words.begin(), words.size()));
  }
  platform::CallResult Call(std::string_view name, std::initializer_list<uint16_t> words = {}) {
    return Call(Index(name), words);
  }
  // OpenDisplay at scale 1 with the whole screen as clip window.
  void OpenFullScreen(uint16_t maxScale = 1) {
    session_.OpenDisplay(maxScale);
    session_.SetClipWindow(0, 0, 1023, 767);
    session_.SetOrigin(0, 0);
  }

 private:
  static svga1024::Session Open() {
    svga1024::Result<svga1024::Session> r = svga1024::Session::Open();
    return std::move(r).value();  // aborts with the reason when the session cannot open
  }
  svga1024::Session session_;
};

// A counted string (its length byte, then its bytes) placed in the PC's
// memory, as the text entries take their strings.
inline platform::FarPtr PlaceCounted(BenchPc& b, std::string_view s) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(s.size())};
  bytes.insert(bytes.end(), s.begin(), s.end());
  platform::FarPtr p;
  b.Host().Memory().Place(bytes, p);
  return p;
}

}  // namespace svga::bench

// Registers fn(state, clone) once per instruction-set clone, as fn/default,
// fn/avx2 and fn/avx512; `options` (such as ->Unit(...)) apply to each.
#define SVGA_BENCHMARK_CLONES(fn, ...)                                         \
  BENCHMARK_CAPTURE(fn, default, ::svga::platform::Isa::kDefault) __VA_ARGS__; \
  BENCHMARK_CAPTURE(fn, avx2, ::svga::platform::Isa::kAvx2) __VA_ARGS__;       \
  BENCHMARK_CAPTURE(fn, avx512, ::svga::platform::Isa::kAvx512) __VA_ARGS__
