// Aperture macros: a KiCad-style custom pad, its outline's vertices given as
// the aperture's 1,276 parameters (older KiCad) or written into the macro
// (newer KiCad), parsed once and evaluated per aperture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "board/macro.h"

namespace {

using namespace svga1024::board;

constexpr int kVertices = 636;

struct Pad {
  std::string byParams, inlined;
  std::vector<double> params;
};

const Pad& CustomPad() {
  static const Pad pad = [] {
    Pad p;
    p.byParams = "0 Free polygon, its corners as parameters*\n4,1,$1";
    p.inlined = "0 Free polygon*\n4,1," + std::to_string(kVertices);
    p.params.push_back(kVertices);
    for (int i = 0; i <= kVertices; ++i) {
      const double a = 2 * 3.14159265358979 * (i % kVertices) / kVertices, r = i % 2 ? 1.0 : 1.4;
      const double x = std::round(r * std::cos(a) * 1e6) / 1e6, y = std::round(r * std::sin(a) * 1e6) / 1e6;
      p.params.push_back(x);
      p.params.push_back(y);
      p.byParams += ",$" + std::to_string(2 * i + 2) + ",$" + std::to_string(2 * i + 3);
      char text[64];
      std::snprintf(text, sizeof text, ",%.6f,%.6f", x, y);
      p.inlined += text;
    }
    p.params.push_back(30);
    p.byParams += ",$" + std::to_string(p.params.size()) + "*\n";
    p.inlined += ",30*\n";
    return p;
  }();
  return pad;
}

ApertureMacro ParseOrDie(const std::string& body) {
  std::string error;
  size_t statement = 0;
  std::optional<ApertureMacro> m = ApertureMacro::Parse(body, error, statement);
  if (!m) {
    std::fprintf(stderr, "macro does not parse: %s\n", error.c_str());
    std::abort();
  }
  return std::move(*m);
}

void Expand(benchmark::State& state, const ApertureMacro& m, const std::vector<double>& params) {
  std::vector<LayerBuilder::Piece> parts;
  std::vector<std::pair<std::string, int>> skipped;
  std::string error;
  for (auto _ : state) {
    m.Expand(params, 1000 / 25.4, parts, skipped, error);
    benchmark::DoNotOptimize(parts.data());
  }
  state.counters["params"] = static_cast<double>(params.size());
}

void BM_MacroExpandCustomPadByParams(benchmark::State& state) {
  const ApertureMacro m = ParseOrDie(CustomPad().byParams);
  Expand(state, m, CustomPad().params);
}
BENCHMARK(BM_MacroExpandCustomPadByParams);

void BM_MacroExpandCustomPadInlined(benchmark::State& state) {
  const ApertureMacro m = ParseOrDie(CustomPad().inlined);
  Expand(state, m, {});
}
BENCHMARK(BM_MacroExpandCustomPadInlined);

void BM_MacroParseCustomPad(benchmark::State& state) {
  const std::string& body = CustomPad().inlined;
  for (auto _ : state) benchmark::DoNotOptimize(ParseOrDie(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_MacroParseCustomPad);

}  // namespace

BENCHMARK_MAIN();
