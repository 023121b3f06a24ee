// The work of each benchmark as a fixed batch of calls, for counting
// instructions rather than timing them: `svga_counts NAME` sets the batch
// up, plays it once untimed and once more inside CountedBatch, which a
// profiler counts alone:
//
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=CountedBatch svga_counts NAME
//
// bench/counts/run.sh does that for every batch and prints instructions per
// item. Counts do not move with the load of the machine, so they show a
// change to a hot path where the timings of a shared machine cannot.
//
//   svga_counts --list        the batches, one name a line
//   svga_counts NAME [ISA] [REPEAT]
//                             one batch, in the clone ISA (default: the
//                             clone chosen at start-up), counted REPEAT
//                             times (default once: more for a sampling
//                             profiler such as perf)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../bench_util.h"

namespace svga::bench {
namespace {

using Words = std::vector<uint16_t>;

uint16_t W(int v) { return static_cast<uint16_t>(v); }

// A batch: calls of one entry, or any work, on a machine of its own.
struct Batch {
  std::unique_ptr<BenchPc> pc;
  std::function<void()> run;
  double items = 1;
};

struct Workload {
  const char* name;
  const char* unit;
  std::function<Batch(platform::Isa)> make;
};

// A full-screen PC in `isa`, optionally under XOR, in `color`.
std::unique_ptr<BenchPc> Screen(platform::Isa isa, bool xorMode, uint16_t color = 15, uint16_t maxScale = 1) {
  auto pc = std::make_unique<BenchPc>();
  pc->Pc().adapter.UseIsa(isa);
  pc->OpenFullScreen(maxScale);
  pc->Call("SetColor", {color});
  if (xorMode) pc->Call("SetXorMode");
  return pc;
}

Batch Calls(std::unique_ptr<BenchPc> pc, std::string_view entry, std::vector<Words> calls) {
  BenchPc* b = pc.get();
  const unsigned index = b->Index(entry);
  const double n = static_cast<double>(calls.size());
  return {std::move(pc),
          [b, index, calls = std::move(calls)] {
            for (const Words& c : calls) b->Host().Call(index, c);
          },
          n};
}

// The line workload of the benchmarks: both ends on the screen, a random
// start, the given length (uniform 0..200 when negative), any direction.
std::vector<Words> Lines(double length) {
  std::mt19937 rng(20260101);
  std::uniform_real_distribution<double> any(0.0, 200.0);
  std::uniform_real_distribution<double> angle(0.0, 2 * 3.14159265358979);
  std::vector<Words> calls;
  while (calls.size() < 10000) {
    const int x0 = static_cast<int>(rng() % 1024), y0 = static_cast<int>(rng() % 768);
    const double r = length < 0 ? any(rng) : length;
    const double a = angle(rng);
    const int x1 = x0 + static_cast<int>(std::lround(r * std::cos(a)));
    const int y1 = y0 + static_cast<int>(std::lround(r * std::sin(a)));
    if (x1 < 0 || x1 > 1023 || y1 < 0 || y1 > 767) continue;
    calls.push_back({W(x0), W(y0), W(x1), W(y1)});
  }
  return calls;
}

std::vector<Words> Circles(int count, int radius, int fill, int margin, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Words> calls;
  for (int i = 0; i < count; ++i) {
    const int x = margin + static_cast<int>(rng() % static_cast<uint32_t>(1024 - 2 * margin));
    const int y = margin + static_cast<int>(rng() % static_cast<uint32_t>(768 - 2 * margin));
    calls.push_back({W(x), W(y), W(radius), W(radius), W(fill)});
  }
  return calls;
}

Batch Text(platform::Isa isa, int alignment) {
  constexpr std::string_view kText = "Pin 12 = VCC 5V!";
  auto pc = Screen(isa, true);
  const platform::FarPtr text = PlaceCounted(*pc, kText);
  std::mt19937 rng(1);
  std::vector<Words> calls;
  for (int i = 0; i < 10000; ++i) {
    const auto x = static_cast<int>(rng() % (1024 - 8 * kText.size()) / static_cast<uint32_t>(alignment)) * alignment;
    const auto y = static_cast<int>(7 + rng() % 761);
    calls.push_back({text.seg, text.off, W(x), W(y)});
  }
  Batch b = Calls(std::move(pc), "DrawText", std::move(calls));
  b.items *= static_cast<double>(kText.size());
  return b;
}

Batch Fill(platform::Isa isa, const char* entry, uint16_t color, int w, int h, int reps) {
  return Calls(Screen(isa, false, color), entry, std::vector<Words>(reps, Words{0, 0, W(w - 1), W(h - 1)}));
}

// FillRect of `percent` of the screen from its top left corner, in the screen's proportions.
Batch Share(platform::Isa isa, int percent, uint16_t color) {
  const double side = std::sqrt(percent / 100.0);
  return Fill(isa, "FillRect", color, static_cast<int>(std::lround(1024 * side)),
              static_cast<int>(std::lround(768 * side)), 20);
}

const std::vector<Workload>& Workloads() {
  static const std::vector<Workload> list = {
      {"FillRectFullScreen", "call", [](platform::Isa i) { return Fill(i, "FillRect", 15, 1024, 768, 10); }},
      {"FillRectFullScreenColour9", "call", [](platform::Isa i) { return Fill(i, "FillRect", 9, 1024, 768, 10); }},
      {"ClearRectFullScreen", "call", [](platform::Isa i) { return Fill(i, "ClearRect", 15, 1024, 768, 10); }},
      {"InvertRectFullScreen", "call", [](platform::Isa i) { return Fill(i, "InvertRect", 15, 1024, 768, 10); }},
      {"FillRect512x384", "call", [](platform::Isa i) { return Fill(i, "FillRect", 15, 512, 384, 20); }},
      {"FillRectShare1Colour9", "call", [](platform::Isa i) { return Share(i, 1, 9); }},
      {"FillRectShare4Colour15", "call", [](platform::Isa i) { return Share(i, 4, 15); }},
      {"FillRectShare16Colour9", "call", [](platform::Isa i) { return Share(i, 16, 9); }},
      {"FillRectOneByte", "call",
       [](platform::Isa i) {
         return Calls(Screen(i, false, 9), "FillRect", std::vector<Words>(1000, {16, 100, 23, 100}));
       }},
      {"DrawGrid4", "dot",
       [](platform::Isa i) {
         Batch b = Calls(Screen(i, true), "DrawGrid", std::vector<Words>(4, {4}));
         b.items *= 256.0 * 192.0;
         return b;
       }},
      {"DrawLineRandom", "line", [](platform::Isa i) { return Calls(Screen(i, true), "DrawLine", Lines(-1)); }},
      {"DrawLineAltRandom", "line", [](platform::Isa i) { return Calls(Screen(i, true), "DrawLineAlt", Lines(-1)); }},
      {"DrawLine25", "line", [](platform::Isa i) { return Calls(Screen(i, true), "DrawLine", Lines(25)); }},
      {"DrawLine200", "line", [](platform::Isa i) { return Calls(Screen(i, true), "DrawLine", Lines(200)); }},
      {"FilledCircleR10", "circle",
       [](platform::Isa i) { return Calls(Screen(i, true), "DrawOval", Circles(2000, 10, 1, 10, 1)); }},
      {"FilledCircleR20", "circle",
       [](platform::Isa i) { return Calls(Screen(i, true), "DrawOval", Circles(10000, 20, 1, 30, 1)); }},
      {"FilledCircleR80", "circle",
       [](platform::Isa i) { return Calls(Screen(i, true), "DrawOval", Circles(2000, 80, 1, 80, 1)); }},
      {"OutlineCircleR20", "circle",
       [](platform::Isa i) { return Calls(Screen(i, true), "DrawOval", Circles(10000, 20, 0, 30, 1)); }},
      {"RoundTraceW9", "trace",
       [](platform::Isa i) {
         std::vector<Words> calls;
         for (const auto& [x0, y0, x1, y1] : RandomTraceEnds(10000))
           calls.push_back({W(x0), W(y0), W(x1), W(y1), 9, 2});
         return Calls(Screen(i, true), "DrawTrace", std::move(calls));
       }},
      {"ThickArcQuarterR50W9", "arc",
       [](platform::Isa i) {
         std::mt19937 rng(3);
         std::vector<Words> calls;
         for (int k = 0; k < 1000; ++k) {
           const int cx = 70 + static_cast<int>(rng() % 884), cy = 70 + static_cast<int>(rng() % 628);
           const int sx = k % 2 ? 1 : -1, sy = k % 4 < 2 ? 1 : -1;
           calls.push_back({W(cx), W(cy), W(cx + 10 * sx), W(cy), W(cx), W(cy + 10 * sy), 50, 9});
         }
         return Calls(Screen(i, true), "DrawThickArc", std::move(calls));
       }},
      {"DrawTextAligned", "glyph", [](platform::Isa i) { return Text(i, 8); }},
      {"DrawTextAnyColumn", "glyph", [](platform::Isa i) { return Text(i, 1); }},
      {"DrawStrokeText16", "call",
       [](platform::Isa i) {
         auto pc = Screen(i, true);
         const platform::FarPtr text = PlaceCounted(*pc, "Pin 12 = VCC 5V!");
         pc->Call("MoveTo", {400, 400});
         // Steps that come back to the start, so every pass draws the same.
         std::vector<Words> calls;
         for (int k = 0; k < 500; ++k) {
           const int dx = (k % 2 ? 1 : -1) * 37, dy = (k % 2 ? 1 : -1) * 23;
           calls.push_back({text.seg, text.off, W(dx), W(dy), 2});
         }
         return Calls(std::move(pc), "DrawStrokeText", std::move(calls));
       }},
      {"ArrowCursorMove", "call",
       [](platform::Isa i) {
         std::mt19937 rng(1);
         std::vector<Words> calls;
         for (int k = 0; k < 4096; ++k)
           calls.push_back({1, W(static_cast<int>(rng() % 1017)), W(static_cast<int>(rng() % 767))});
         return Calls(Screen(i, false), "SetCursor", std::move(calls));
       }},
      {"SaveRestore254Rows", "pair",
       [](platform::Isa i) {
         auto pc = Screen(i, false);
         BenchPc* b = pc.get();
         const unsigned save = b->Index("SaveRect"), restore = b->Index("RestoreRect");
         return Batch{std::move(pc),
                      [b, save, restore] {
                        for (int k = 0; k < 20; ++k) {
                          b->Call(save, {0, 300, 1023, 553});
                          b->Call(restore, {});
                        }
                      },
                      20};
       }},
      {"CaptureMonochrome128", "call",
       [](platform::Isa i) {
         auto pc = Screen(i, false);
         platform::FarPtr info;
         pc->Host().Memory().Reserve(6, 0, info);
         return Calls(std::move(pc), "CaptureMonochrome", std::vector<Words>(20, {400, 128, info.seg, info.off}));
       }},
      {"DrawBitmap32", "call",
       [](platform::Isa i) {
         auto pc = Screen(i, true);
         std::mt19937 rng(2);
         std::vector<uint8_t> bits(32 * 4);
         for (uint8_t& v : bits) v = static_cast<uint8_t>(rng());
         platform::FarPtr bitmap;
         pc->Host().Memory().Place(bits, bitmap);
         std::vector<Words> calls;
         for (int k = 0; k < 2000; ++k) {
           const int d = k % 2 ? 1 : -1;
           calls.push_back({bitmap.seg, bitmap.off, 32, 4, W(d * 301), W(d * 207), 31, 31, W(k % 4 == 0 ? 1 : 0)});
         }
         pc->Call("MoveTo", {300, 300});
         return Calls(std::move(pc), "DrawBitmap", std::move(calls));
       }},
      {"CallGateGetColor", "call",
       [](platform::Isa i) { return Calls(Screen(i, false), "GetColor", std::vector<Words>(10000)); }},
      {"OpenCloseDisplay", "pair",
       [](platform::Isa i) {
         auto pc = std::make_unique<BenchPc>();
         pc->Pc().adapter.UseIsa(i);
         BenchPc* b = pc.get();
         platform::FarPtr out, status;
         b->Host().Memory().Reserve(2, 0, out);
         b->Host().Memory().Reserve(1, 0, status);
         const unsigned open = b->Index("OpenDisplay"), close = b->Index("CloseDisplay");
         return Batch{std::move(pc),
                      [b, open, close, out, status] {
                        for (int k = 0; k < 5; ++k) {
                          b->Call(open, {out.seg, out.off, 1, status.seg, status.off});
                          b->Call(close, {});
                        }
                      },
                      5};
       }},
      {"WorstDrawTraceWide45", "call",
       [](platform::Isa i) {
         auto pc = Screen(i, true, 15, 32);
         pc->Call("SetScale", {32});
         pc->Call("SetClipWindow", {0, 0, 32767, 24575});
         return Calls(std::move(pc), "DrawTrace", {{0, 0, 20000, 20000, 65535, 1}});
       }},
      {"WorstDrawOvalFilledR32767", "call",
       [](platform::Isa i) {
         return Calls(Screen(i, true), "DrawOval", {{0, 0, 32767, 32767, 1}});
       }},
      {"WorstDrawOvalOutlineR32767", "call",
       [](platform::Isa i) {
         return Calls(Screen(i, true), "DrawOval", {{0, 0, 32767, 32767, 0}});
       }},
      {"WorstDrawGrid1", "call", [](platform::Isa i) { return Calls(Screen(i, true), "DrawGrid", {{1}}); }},
      {"WorstDrawThickArc", "call",
       [](platform::Isa i) {
         return Calls(Screen(i, true), "DrawThickArc", {{0, 0, 100, 0, 0, 100, 16000, 16000}});
       }},
  };
  return list;
}

}  // namespace
}  // namespace svga::bench

// The one function the profiler counts; not inlined, so that it is there
// to be named.
extern "C" [[gnu::noinline]] void CountedBatch(const std::function<void()>* run) {
  (*run)();
  benchmark::ClobberMemory();
}

int main(int argc, char** argv) {
  using namespace svga;
  const std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--list") {
    for (const bench::Workload& w : bench::Workloads()) std::printf("%s %s\n", w.name, w.unit);
    return 0;
  }
  platform::Isa isa = platform::StartupIsa();
  if (argc > 2 && std::string_view(argv[2]) != "-") {
    const std::optional<platform::Isa> named = platform::ParseIsa(argv[2]);
    if (!named || !platform::IsaSupported(*named)) {
      std::fprintf(stderr, "svga_counts: %s: no such clone on this processor\n", argv[2]);
      return 2;
    }
    isa = *named;
  }
  for (const bench::Workload& w : bench::Workloads()) {
    if (first != w.name) continue;
    bench::Batch b = w.make(isa);
    b.run();
    const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    double fastest = 1e300;
    for (int i = 0; i < repeat; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      CountedBatch(&b.run);
      const auto t1 = std::chrono::steady_clock::now();
      fastest = std::min(fastest, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    std::printf("%s: %g %s, fastest pass %.1f ns per %s\n", w.name, b.items, w.unit, fastest / b.items, w.unit);
    return 0;
  }
  std::fprintf(stderr, "usage: svga_counts --list | NAME [default|avx2|avx512|-] [REPEAT]\n");
  return 2;
}
