// The board host's costs: the calls of a real layer replayed through the
// driver (with each entry's share), and the whole `svga1024 board` process
// beside gerbv's own export of the same layer and window, run in pairs.
#include <benchmark/benchmark.h>

#include <svga1024/session.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/placed.h"
#include "board/planner.h"
#include "board/reader.h"
#include "board/render.h"
#include "board/tests/region_file.h"

namespace {

using namespace svga1024;
using namespace svga1024::board;

const std::string kLayer = "/usr/share/doc/gerbv/examples/ekf2/l0.grb";

struct Planned {
  bool ok = false;
  std::string why;
  View view;
  Plan plan;
};

const Planned& L0() {
  static const Planned p = [] {
    Planned out;
    std::ifstream file(kLayer, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    ReadResult r = ReadLayer(bytes.str(), kLayer);
    if (!r.ok) {
      out.why = FormatError(kLayer, r.error) + " (run ./setup --peers)";
      return out;
    }
    PlanOptions o;
    o.view = FitView(r.layer.extent);
    out.view = o.view;
    out.plan = PlanBoard({r.layer}, o).plan;
    out.ok = true;
    return out;
  }();
  return p;
}

// The plan replayed on a fresh session per iteration (opening it is not
// timed); the counters give the calls and each entry's share of the time,
// measured over the calls of one entry played together.
void BM_ReplayL0Calls(benchmark::State& state) {
  const Planned& p = L0();
  if (!p.ok) {
    state.SkipWithError(p.why.c_str());
    return;
  }
  std::array<Plan, kOpCount> byOp;
  Plan setup;
  for (const Call& c : p.plan) {
    if (c.op == Op::OpenDisplay || c.op == Op::SetClipWindow || c.op == Op::SetOrigin || c.op == Op::SetScale)
      setup.push_back(c);
    else byOp[static_cast<size_t>(c.op)].push_back(c);
  }
  std::array<double, kOpCount> seconds{};
  for (auto _ : state) {
    state.PauseTiming();
    Result<Session> s = Session::Open();
    if (!s.ok()) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(PlayPlan(*s, setup).ok());
    for (size_t k = 0; k < byOp.size(); ++k) {
      if (byOp[k].empty()) continue;
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(PlayPlan(*s, byOp[k]).ok());
      seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  double total = 0;
  for (double v : seconds) total += v;
  state.counters["calls"] = static_cast<double>(p.plan.size());
  for (size_t k = 0; k < byOp.size(); ++k)
    if (!byOp[k].empty()) {
      const std::string name(kOps[k].name);
      state.counters[name + "_calls"] = static_cast<double>(byOp[k].size());
      state.counters[name + "_%"] = total > 0 ? 100 * seconds[k] / total : 0;
    }
}
BENCHMARK(BM_ReplayL0Calls)->Unit(benchmark::kMillisecond);

// A panel: a small board of traces and pads stepped and repeated 60 x 60
// times, planned at its fitted view, as one placement streamed copy by copy
// and with every copy written out as objects of its own.
Layer Panel(bool writtenOut) {
  std::vector<Object> board;
  for (int k = 0; k < 20; ++k) {
    const double x = 20.0 * k, y = 7.0 * (k % 5);
    board.push_back({RoundTrace{{x, y}, {x + 15, y + 80}, 6}});
    board.push_back({Disc{{x, y + 100}, 12}, false, Source::Flash});
    board.push_back({Box{{x - 4, y + 120}, {x + 4, y + 130}}, false, Source::Flash});
  }
  Layer layer = Layer::Of(board);
  Placement& p = layer.placements[0];
  p.nx = p.ny = 60;
  p.stepX = {420, 0};
  p.stepY = {0, 160};
  layer.UpdateExtent();
  if (!writtenOut) return layer;
  std::vector<Object> copies;
  for (uint32_t i = 0; i < p.nx; ++i)
    for (uint32_t j = 0; j < p.ny; ++j)
      for (const Object& o : board) copies.push_back({Moved(o.shape, p.Offset(i, j)), o.clear, o.source});
  return Layer::Of(std::move(copies));
}

void PlanPanel(benchmark::State& state, bool writtenOut) {
  const Layer layer = Panel(writtenOut);
  PlanOptions o;
  o.view = FitView(layer.extent);
  size_t calls = 0;
  for (auto _ : state) {
    const PlanResult r = PlanBoard({layer}, o);
    calls = r.plan.size();
    benchmark::DoNotOptimize(calls);
  }
  state.counters["objects"] = static_cast<double>(layer.ObjectCount());
  state.counters["objects_held"] = static_cast<double>(layer.blocks[0].objects.size());
  state.counters["calls"] = static_cast<double>(calls);
}
void BM_PlanPanelPlaced(benchmark::State& state) { PlanPanel(state, false); }
void BM_PlanPanelWrittenOut(benchmark::State& state) { PlanPanel(state, true); }
BENCHMARK(BM_PlanPanelPlaced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanPanelWrittenOut)->Unit(benchmark::kMillisecond);

// The worst region a file can hold for its size, the star of n edges that
// crosses itself about n^2 / 4 times, read and planned at its fitted view.
// The crossings are scanned in bounded windows, so this is a matter of
// time, not memory.
void BM_PlanSelfCrossingRegion(benchmark::State& state) {
  const int edges = static_cast<int>(state.range(0));
  ReadResult r = ReadLayer(CircleRegionFile(edges, edges / 2 - 1), "star.gbr");
  if (!r.ok) {
    state.SkipWithError(FormatError("star.gbr", r.error).c_str());
    return;
  }
  PlanOptions o;
  o.view = FitView(r.layer.extent);
  size_t calls = 0;
  for (auto _ : state) {
    const PlanResult planned = PlanBoard({r.layer}, o);
    calls = planned.plan.size();
    benchmark::DoNotOptimize(calls);
  }
  state.counters["edges"] = edges;
  state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_PlanSelfCrossingRegion)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Silk text and assembly outlines: 100,000 flashes under a pixel, each its
// own pixel, planned and drawn; beside them the same pixels through
// DrawPointList alone, the cheapest way the driver has to light them.
constexpr int kDotColumns = 400, kDotRows = 250;
const View kDotView{0, 0, 10};

Layer SmallFlashes() {
  std::vector<Object> dots;
  dots.reserve(size_t{kDotColumns} * kDotRows);
  for (int i = 0; i < kDotColumns; ++i)
    for (int j = 0; j < kDotRows; ++j)
      dots.push_back({Disc{{(2 * i + 0.5) * kDotView.scale, (2 * j + 0.5) * kDotView.scale}, 4}, false, Source::Flash});
  return Layer::Of(std::move(dots));
}

// Plays the setup calls untimed and then `timed` (planned again each time
// when `plan` is set) on a fresh session per iteration.
template <typename Timed>
void DrawDots(benchmark::State& state, Timed timed) {
  const std::vector<Layer> layers{SmallFlashes()};
  const Layer& layer = layers[0];
  PlanOptions o;
  o.view = kDotView;
  const Plan planned = PlanBoard(layers, o).plan;
  const Plan setup(planned.begin(), planned.begin() + 5);  // display, clip, origin, scale, colour
  Plan lists;
  size_t points = 0;
  for (const Call& c : planned)
    if (c.op == Op::DrawPointList) {
      lists.push_back(c);
      points += c.points.size();
    }
  for (auto _ : state) {
    state.PauseTiming();
    Result<Session> s = Session::Open();
    if (!s.ok() || !PlayPlan(*s, setup).ok()) {
      state.SkipWithError("the session did not open");
      return;
    }
    state.ResumeTiming();
    timed(*s, layers, o, lists);
  }
  state.counters["objects"] = static_cast<double>(layer.ObjectCount());
  state.counters["calls"] = static_cast<double>(planned.size());
  state.counters["points"] = static_cast<double>(points);
}
void BM_PlanAndDrawSmallFlashes(benchmark::State& state) {
  DrawDots(state, [](Session& s, const std::vector<Layer>& layers, const PlanOptions& o, const Plan&) {
    const Plan plan = PlanBoard(layers, o).plan;
    // Its own setup again is a handful of calls.
    benchmark::DoNotOptimize(PlayPlan(s, plan).ok());
  });
}
void BM_DrawPointListSamePixels(benchmark::State& state) {
  DrawDots(state, [](Session& s, const std::vector<Layer>&, const PlanOptions&, const Plan& lists) {
    for (const Call& c : lists) benchmark::DoNotOptimize(s.DrawPointList(c.points).ok());
  });
}
BENCHMARK(BM_PlanAndDrawSmallFlashes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPointListSamePixels)->Unit(benchmark::kMillisecond);

// A layer's fitted view, from our own reading of it.
struct Fitted {
  bool ok = false;
  std::string why;
  View view;
};

Fitted FitLayer(const std::string& path) {
  Fitted out;
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  const ReadResult r = ReadLayer(bytes.str(), path);
  if (!r.ok) {
    out.why = FormatError(path, r.error) + " (run ./setup --peers)";
    return out;
  }
  out.view = FitView(r.layer.extent);
  out.ok = true;
  return out;
}

// Runs a program (no shell between) with its output thrown away; the
// seconds it took, or a negative number when it failed.
double TimedRun(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The two whole processes on the same layer and window, one PNG each, run
// as pairs: each iteration runs both, in turns of who goes first, so that
// both see the same load. The time shown is ours; the counters give the
// median of each and of the ratio taken pair by pair.
void BM_BoardBesideGerbv(benchmark::State& state, const std::string& layer) {
  const Fitted f = FitLayer(layer);
  if (!f.ok) {
    state.SkipWithError(f.why.c_str());
    return;
  }
  const View& v = f.view;
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::vector<std::string> ours = {SVGA_CLI,
                                         "board",
                                         layer,
                                         "--window",
                                         std::to_string(v.x0) + "," + std::to_string(v.y0) + "," +
                                             std::to_string(v.x0 + 1024 * v.scale) + "," +
                                             std::to_string(v.y0 + 768 * v.scale),
                                         "--png",
                                         dir + "/bench_board.png"};
  char origin[64];
  std::snprintf(origin, sizeof origin, "%.3fx%.3f", v.x0 / 1000.0, v.y0 / 1000.0);
  const std::vector<std::string> gerbv = {
      "gerbv",    "-x", "png",     "-B", "0",         "-D", std::to_string(1000.0 / v.scale), "-O", origin, "-w",
      "1024x768", "-b", "#000000", "-f", "#FFFFFFFF", "-o", dir + "/bench_gerbv.png",         layer};
  std::vector<double> oursSeconds, gerbvSeconds, ratios;
  bool oursFirst = true;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (oursFirst) {
      a = TimedRun(ours);
      b = TimedRun(gerbv);
    } else {
      b = TimedRun(gerbv);
      a = TimedRun(ours);
    }
    oursFirst = !oursFirst;
    if (a < 0 || b < 0) {
      state.SkipWithError(a < 0 ? "svga1024 board failed" : "gerbv failed (run ./setup --peers)");
      return;
    }
    state.SetIterationTime(a);
    oursSeconds.push_back(a);
    gerbvSeconds.push_back(b);
    ratios.push_back(a / b);
  }
  state.counters["board_ms"] = 1e3 * Median(oursSeconds);
  state.counters["gerbv_ms"] = 1e3 * Median(gerbvSeconds);
  state.counters["ratio"] = Median(ratios);
  state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
}

const bool kProcessesRegistered = [] {
  for (const char* layer : {"ekf2/l0.grb", "hellboard/hellboard.front.gbr"})
    benchmark::RegisterBenchmark((std::string("BoardBesideGerbv/") + layer).c_str(), BM_BoardBesideGerbv,
                                 "/usr/share/doc/gerbv/examples/" + std::string(layer))
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(15);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
