// The page's redraw, natively: ekf2's l0, l1, gnd, sieb0 and stp0 planned
// at their fitted view and drawn on a fresh PC, as the page's worker does
// for each view (web/tests/bench.mjs sets the page's time beside it).
#include <benchmark/benchmark.h>

#include <svga1024/session.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/planner.h"
#include "board/reader.h"
#include "board/render.h"

namespace {

using namespace svga1024;
using namespace svga1024::board;

const std::string kEkf2 = "/usr/share/doc/gerbv/examples/ekf2/";
const char* const kLayers[] = {"l0.grb", "l1.grb", "gnd.grb", "sieb0.grb", "stp0.grb"};

struct Board {
  std::string why;  // empty when read
  std::vector<Layer> layers;
  View view;
};

const Board& Ekf2() {
  static const Board b = [] {
    Board out;
    Extent e;
    for (const char* name : kLayers) {
      std::ifstream file(kEkf2 + name, std::ios::binary);
      std::stringstream bytes;
      bytes << file.rdbuf();
      ReadResult r = ReadLayer(bytes.str(), kEkf2 + name);
      if (!r.ok) {
        out.why = FormatError(kEkf2 + name, r.error) + " (run ./setup --peers)";
        return out;
      }
      e.Add(r.layer.extent);
      out.layers.push_back(std::move(r.layer));
    }
    out.view = FitView(e);
    return out;
  }();
  return b;
}

void BM_ViewerRedrawEkf2(benchmark::State& state) {
  const Board& b = Ekf2();
  if (!b.why.empty()) {
    state.SkipWithError(b.why.c_str());
    return;
  }
  PlanOptions o;
  o.view = b.view;
  size_t calls = 0;
  for (auto _ : state) {
    const PlanResult planned = PlanBoard(b.layers, o);
    Result<Session> s = Session::Open();
    if (!s.ok()) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    const Status st = PlayPlan(*s, planned.plan);
    if (!st.ok()) {
      state.SkipWithError(st.error().c_str());
      return;
    }
    calls = planned.plan.size();
    benchmark::DoNotOptimize(s->PixelAt(0, 0));
  }
  state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_ViewerRedrawEkf2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
