// The reader alone: file bytes to the board model, in bytes per second, on
// drill files of the forms the CAD programs write and on gerbv's example
// drill file when it is installed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "board/reader.h"

namespace {

using svga1024::board::ReadLayer;
using svga1024::board::ReadResult;

// A drill file of `holes` holes on a grid, in 2:4 inch numbers without a
// decimal point (stated or not), or in decimal millimetres as KiCad writes.
enum class Form { Stated, Unstated, Decimal, Routed };

std::string DrillFile(Form form, int holes) {
  std::string s = "M48\n";
  if (form == Form::Stated) s += ";FILE_FORMAT=2:4\n";
  s += form == Form::Decimal || form == Form::Routed ? "; FORMAT={-:-/ absolute / metric / decimal}\nMETRIC\n"
                                                     : "INCH,TZ\n";
  s += form == Form::Decimal || form == Form::Routed ? "T1C0.800\nT2C1.000\n" : "T1C0.0300\nT2C0.0400\n";
  s += "%\nG90\nG05\nT1\n";
  char line[96];
  for (int i = 0; i < holes; ++i) {
    const int x = 1000 + (i % 500) * 50, y = 1000 + (i / 500) % 500 * 50;
    if (i == holes / 2) s += "T2\n";
    if (form == Form::Routed) {
      std::snprintf(line, sizeof line, "G00X%.3fY%.3f\nM15\nG01X%.3fY%.3f\nM16\n", x * 0.00254, y * 0.00254,
                    (x + 20) * 0.00254, y * 0.00254);
    } else if (form == Form::Decimal) {
      std::snprintf(line, sizeof line, "X%.3fY%.3f\n", x * 0.00254, -y * 0.00254);
    } else {
      std::snprintf(line, sizeof line, "X%06dY%06d\n", x * 10, y * 10);
    }
    s += line;
  }
  return s + "T0\nM30\n";
}

void ReadBytes(benchmark::State& state, const std::string& bytes) {
  uint64_t objects = 0;
  for (auto _ : state) {
    const ReadResult r = ReadLayer(bytes, "bench.drl");
    if (!r.ok) {
      state.SkipWithError(r.error.message.c_str());
      return;
    }
    objects = r.layer.ObjectCount();
    benchmark::DoNotOptimize(objects);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["objects"] = static_cast<double>(objects);
}

void BM_ExcellonStated(benchmark::State& state) { ReadBytes(state, DrillFile(Form::Stated, 1'000'000)); }
void BM_ExcellonGuessed(benchmark::State& state) { ReadBytes(state, DrillFile(Form::Unstated, 1'000'000)); }
void BM_ExcellonDecimal(benchmark::State& state) { ReadBytes(state, DrillFile(Form::Decimal, 1'000'000)); }
void BM_ExcellonRouted(benchmark::State& state) { ReadBytes(state, DrillFile(Form::Routed, 250'000)); }

void BM_ExcellonGerbvExample(benchmark::State& state) {
  std::ifstream in("/usr/share/doc/gerbv/examples/ekf2/drill0.exc", std::ios::binary);
  if (!in) {
    state.SkipWithError("gerbv's examples are not installed (./setup --peers)");
    return;
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  ReadBytes(state, bytes.str());
}

BENCHMARK(BM_ExcellonStated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcellonGuessed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcellonDecimal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcellonRouted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExcellonGerbvExample)->Unit(benchmark::kMicrosecond);

}  // namespace
