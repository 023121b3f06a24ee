// svga1024 beside the 2D libraries a user would otherwise pick, doing the
// same work in the same run: cairo (image surface, 8 bits a pixel, no
// antialiasing) and pixman, and against the limit of the work: the memset
// or memcpy of the plane bytes, or for lines a plain Bresenham on plane
// words. The fills run once in each instruction-set clone of the adapter
// (platform/isa.h), the other rows in the clone chosen at start-up. Ten
// rounds each time every row once (svga1024, then each peer); a ratio is
// taken within each round, and the table gives each ratio's median and its
// spread (lowest to highest) over the rounds, and whether the median meets
// the row's target. Absolute times on a shared machine move from run to
// run; the ratios of one round much less.
//
//   svga_peers                 the table with times and ratios
//   svga_peers --rounds N      N rounds instead of ten (more spread the
//                              samples over a longer run)
//   svga_peers --readme FILE   also rewrites the ratio table in FILE between
//                              its "peers:begin" and "peers:end" markers
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../bench_util.h"
#include "host/output_file.h"

namespace svga::bench {
namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

uint16_t W(int v) { return static_cast<uint16_t>(v); }

// One piece of work: `run` does it once for `items` items (lines, circles,
// glyphs ...) and the figure is the time per item.
struct Work {
  std::function<void()> run;
  double items = 1;
};

// A target: "<= K x memset" (memcpy, Bresenham) against the row's limit,
// ">= K x faster than cairo", or "<= N ns" for the time per item.
struct Row {
  std::string name;
  std::string unit;  // what one item is
  Work svga;
  std::optional<Work> cairo, pixman, limit;  // limit: the memset, memcpy or Bresenham of the same work
  std::string limitName;
  std::string target;
  std::string notRun;  // why the row was not run (a clone this processor lacks); empty when it runs
};

double TimeNs(const Work& w) {
  const auto t0 = std::chrono::steady_clock::now();
  w.run();
  benchmark::ClobberMemory();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / w.items;
}

// The work timed right after an untimed pass of it, so that the sample
// finds its memory in the caches as a steady run would, whatever ran before.
double WarmTimeNs(const Work& w) {
  w.run();
  return TimeNs(w);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// ---- svga1024: a PC with the driver loaded, calls through the gate. ----

class Svga {
 public:
  // Lines, areas and text draw under XOR, so that the screen never fills
  // and every round does the same work; rectangles under OR in `color`.
  explicit Svga(bool xorMode, uint16_t color = 15, platform::Isa isa = platform::StartupIsa()) {
    pc_.Pc().adapter.UseIsa(isa);
    pc_.OpenFullScreen();
    pc_.Call("SetColor", {color});
    if (xorMode) pc_.Call("SetXorMode");
  }
  BenchPc& Pc() { return pc_; }
  Work Calls(const char* entry, std::vector<std::vector<uint16_t>> calls) {
    const unsigned index = pc_.Index(entry);
    auto shared = std::make_shared<std::vector<std::vector<uint16_t>>>(std::move(calls));
    const double n = static_cast<double>(shared->size());
    return {[this, index, shared] {
              for (const auto& c : *shared) pc_.Host().Call(index, c);
            },
            n};
  }

 private:
  BenchPc pc_;
};

// ---- cairo: an A8 surface of the screen's size, antialiasing off. ----

class Cairo {
 public:
  Cairo() : surface_(cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight)), cr_(cairo_create(surface_)) {
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    cairo_set_line_width(cr_, 1);
  }
  ~Cairo() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Cairo(const Cairo&) = delete;
  Cairo& operator=(const Cairo&) = delete;
  cairo_t* Cr() { return cr_; }
  cairo_surface_t* Surface() { return surface_; }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// ---- the work of each row, with seeded random places ----

struct Segment {
  int x0, y0, x1, y1;
};

// Lines with both ends on the screen: a random start, the given length (or
// uniform 0..200 when length < 0), a uniform direction.
std::vector<Segment> RandomSegments(int count, double length, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> any(0.0, 200.0);
  std::uniform_real_distribution<double> angle(0.0, 2 * 3.14159265358979);
  std::vector<Segment> s;
  while (static_cast<int>(s.size()) < count) {
    const int x0 = static_cast<int>(rng() % kWidth), y0 = static_cast<int>(rng() % kHeight);
    const double r = length < 0 ? any(rng) : length;
    const double a = angle(rng);
    const int x1 = x0 + static_cast<int>(std::lround(r * std::cos(a)));
    const int y1 = y0 + static_cast<int>(std::lround(r * std::sin(a)));
    if (x1 < 0 || x1 >= kWidth || y1 < 0 || y1 >= kHeight) continue;
    s.push_back({x0, y0, x1, y1});
  }
  return s;
}

// The limit of a line on these planes: Bresenham's walk over the same
// segment, each pixel one read-modify-write of its plane word (its bit
// inverted in all four planes, as the XOR mode in colour 15 does), straight
// into the adapter's plane words.
void PlanarBresenham(platform::Adapter& planes, const Segment& s) {
  const int dx = std::abs(s.x1 - s.x0), dy = -std::abs(s.y1 - s.y0);
  const int sx = s.x0 < s.x1 ? 1 : -1, sy = s.y0 < s.y1 ? 1 : -1;
  int x = s.x0, y = s.y0, e = dx + dy;
  for (;;) {
    const uint32_t a = static_cast<uint32_t>(y) * platform::Adapter::kBytesPerRow + static_cast<uint32_t>(x >> 3);
    planes.SetWord(a, planes.Word(a) ^ platform::ExpandByte(static_cast<uint8_t>(0x80u >> (x & 7))));
    if (x == s.x1 && y == s.y1) return;
    const int e2 = 2 * e;
    if (e2 >= dy) {
      e += dy;
      x += sx;
    }
    if (e2 <= dx) {
      e += dx;
      y += sy;
    }
  }
}

void AddLineRow(std::vector<Row>& rows, Svga& svga, Cairo& cairo, const std::string& name, double length,
                const std::string& target) {
  const std::vector<Segment> segs = RandomSegments(10000, length, 20260101);
  std::vector<std::vector<uint16_t>> calls;
  for (const Segment& s : segs) calls.push_back({W(s.x0), W(s.y0), W(s.x1), W(s.y1)});
  Row r{name, "line", svga.Calls("DrawLine", calls), {}, {}, {}, "Bresenham", target, ""};
  r.cairo = Work{[&cairo, segs] {
                   cairo_t* cr = cairo.Cr();
                   cairo_set_line_width(cr, 1);
                   for (const Segment& s : segs) {
                     cairo_move_to(cr, s.x0 + 0.5, s.y0 + 0.5);
                     cairo_line_to(cr, s.x1 + 0.5, s.y1 + 0.5);
                     cairo_stroke(cr);
                   }
                 },
                 static_cast<double>(segs.size())};
  platform::Adapter& planes = svga.Pc().Pc().adapter;
  r.limit = Work{[&planes, segs] {
                   for (const Segment& s : segs) PlanarBresenham(planes, s);
                 },
                 static_cast<double>(segs.size())};
  rows.push_back(std::move(r));
}

void AddCircleRow(std::vector<Row>& rows, Svga& svga, Cairo& cairo, int radius, const std::string& target) {
  std::mt19937 rng(1);
  std::vector<std::array<int, 2>> centres(2000);
  for (auto& c : centres) {
    c = {radius + static_cast<int>(rng() % (kWidth - 2 * radius)),
         radius + static_cast<int>(rng() % (kHeight - 2 * radius))};
  }
  std::vector<std::vector<uint16_t>> calls;
  for (const auto& c : centres) calls.push_back({W(c[0]), W(c[1]), W(radius), W(radius), 1});
  Row r{
      "filled circle r " + std::to_string(radius), "circle", svga.Calls("DrawOval", calls), {}, {}, {}, "", target, ""};
  r.cairo = Work{[&cairo, centres, radius] {
                   cairo_t* cr = cairo.Cr();
                   for (const auto& c : centres) {
                     cairo_arc(cr, c[0] + 0.5, c[1] + 0.5, radius + 0.5, 0, 2 * 3.14159265358979);
                     cairo_fill(cr);
                   }
                 },
                 static_cast<double>(centres.size())};
  rows.push_back(std::move(r));
}

void AddRectRow(std::vector<Row>& rows, Svga& svga, Cairo& cairo, pixman_image_t* pix, const std::string& name,
                const char* entry, int w, int h, const std::string& target, bool withLimit) {
  const int reps = std::max(50, static_cast<int>(8000000 / (static_cast<double>(w) * h)));
  std::vector<std::vector<uint16_t>> calls(reps, std::vector<uint16_t>{0, 0, W(w - 1), W(h - 1)});
  Row r{name, "rectangle", svga.Calls(entry, calls), {}, {}, {}, "", target, ""};
  r.cairo = Work{[&cairo, w, h, reps] {
                   cairo_t* cr = cairo.Cr();
                   for (int i = 0; i < reps; ++i) {
                     cairo_rectangle(cr, 0, 0, w, h);
                     cairo_fill(cr);
                   }
                 },
                 static_cast<double>(reps)};
  r.pixman = Work{[pix, w, h, reps] {
                    uint32_t* bits = pixman_image_get_data(pix);
                    const int stride = pixman_image_get_stride(pix) / 4;
                    for (int i = 0; i < reps; ++i) pixman_fill(bits, stride, 8, 0, 0, w, h, static_cast<uint32_t>(i));
                  },
                  static_cast<double>(reps)};
  if (withLimit) {
    const size_t bytes = static_cast<size_t>(w) / 8 * static_cast<size_t>(h) * 4;
    auto buffer = std::make_shared<platform::AlignedVector<uint8_t>>(bytes);  // aligned as the planes are
    r.limit = Work{[buffer, reps] {
                     for (int i = 0; i < reps; ++i) {
                       std::memset(buffer->data(), i, buffer->size());
                       benchmark::DoNotOptimize(buffer->data());
                     }
                   },
                   static_cast<double>(reps)};
    r.limitName = "memset";
  }
  rows.push_back(std::move(r));
}

// The machines the rows draw on: lines, areas and text under XOR in the
// clone chosen at start-up; the fills under OR, in colour 15 and in colour
// 9, one pair of machines for each clone the processor runs.
struct Machines {
  struct Fills {
    platform::Isa isa;
    std::unique_ptr<Svga> white, blue;  // null for a clone the processor cannot run
  };
  Machines() {
    for (const platform::Isa isa : platform::kIsas) {
      Fills f{isa, nullptr, nullptr};
      if (platform::IsaSupported(isa)) {
        f.white = std::make_unique<Svga>(false, 15, isa);
        f.blue = std::make_unique<Svga>(false, 9, isa);
      }
      fills.push_back(std::move(f));
    }
  }
  Svga& White() {
    for (Fills& f : fills)
      if (f.isa == platform::StartupIsa()) return *f.white;
    return *fills.front().white;
  }
  Svga drawing{true};
  std::vector<Fills> fills;
};

// A fill row for each clone, named by the clone.
void AddFillRows(std::vector<Row>& rows, Machines& m, Cairo& cairo, pixman_image_t* pix, const std::string& name,
                 const char* entry, bool blue, int w, int h, const std::string& target) {
  for (Machines::Fills& f : m.fills) {
    const std::string clone = name + ", " + std::string(platform::IsaName(f.isa)) + " clone";
    if (!f.white) {
      Row r{clone, "rectangle", Work{}, {}, {}, {}, "memset", target, "not run: this processor cannot run the clone"};
      rows.push_back(std::move(r));
      continue;
    }
    AddRectRow(rows, blue ? *f.blue : *f.white, cairo, pix, clone, entry, w, h, target, true);
  }
}

std::vector<Row> BuildRows(Machines& m, Cairo& cairo, pixman_image_t* pix) {
  Svga& svga = m.drawing;
  std::vector<Row> rows;
  AddFillRows(rows, m, cairo, pix, "full-screen FillRect, colour 15", "FillRect", false, kWidth, kHeight,
              "<= 1.1 x memset");
  AddFillRows(rows, m, cairo, pix, "full-screen FillRect, colour 9", "FillRect", true, kWidth, kHeight,
              "<= 1.15 x memset");
  AddFillRows(rows, m, cairo, pix, "full-screen ClearRect", "ClearRect", false, kWidth, kHeight, "<= 1.1 x memset");
  AddFillRows(rows, m, cairo, pix, "full-screen InvertRect", "InvertRect", false, kWidth, kHeight, "<= 1.15 x memset");
  AddFillRows(rows, m, cairo, pix, "FillRect 512 x 384", "FillRect", false, 512, 384, "<= 3000 ns");
  AddLineRow(rows, svga, cairo, "random lines, 0-200 px", -1, "<= 1.05 x Bresenham");
  AddCircleRow(rows, svga, cairo, 20, "<= 400 ns");

  {  // width-9 round traces, length 0-200
    std::vector<Segment> segs;
    for (const auto& [x0, y0, x1, y1] : RandomTraceEnds(5000)) segs.push_back({x0, y0, x1, y1});
    std::vector<std::vector<uint16_t>> calls;
    for (const Segment& s : segs) calls.push_back({W(s.x0), W(s.y0), W(s.x1), W(s.y1), 9, 2});
    Row r{"width-9 round trace, length 0-200", "trace", svga.Calls("DrawTrace", calls), {}, {}, {}, "",
          ">= 6 x faster than cairo",          ""};
    r.cairo = Work{[&cairo, segs] {
                     cairo_t* cr = cairo.Cr();
                     cairo_set_line_width(cr, 9);
                     cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                     for (const Segment& s : segs) {
                       cairo_move_to(cr, s.x0 + 0.5, s.y0 + 0.5);
                       cairo_line_to(cr, s.x1 + 0.5, s.y1 + 0.5);
                       cairo_stroke(cr);
                     }
                     cairo_set_line_width(cr, 1);
                     cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
                   },
                   static_cast<double>(segs.size())};
    rows.push_back(std::move(r));
  }

  {  // 8 x 8 glyphs of a 16-character DrawText, aligned and at any column
    static const std::string kText = "Pin 12 = VCC 5V!";
    std::vector<uint8_t> counted{static_cast<uint8_t>(kText.size())};
    counted.insert(counted.end(), kText.begin(), kText.end());
    platform::FarPtr text;
    svga.Pc().Host().Memory().Place(counted, text);
    // A peer glyph: an A1 mask of 8 x 8 random bits per character.
    auto glyphs = std::make_shared<std::vector<cairo_surface_t*>>();
    std::mt19937 bits(5);
    for (size_t i = 0; i < kText.size(); ++i) {
      cairo_surface_t* g = cairo_image_surface_create(CAIRO_FORMAT_A1, 8, 8);
      cairo_surface_flush(g);
      unsigned char* data = cairo_image_surface_get_data(g);
      for (int y = 0; y < 8; ++y) data[y * cairo_image_surface_get_stride(g)] = static_cast<unsigned char>(bits());
      cairo_surface_mark_dirty(g);
      glyphs->push_back(g);
    }
    for (int alignment : {8, 1}) {
      std::mt19937 rng(1);
      std::vector<std::array<int, 2>> at(2000);
      for (auto& p : at) {
        p = {static_cast<int>(rng() % (kWidth - 8 * kText.size()) / alignment * alignment),
             7 + static_cast<int>(rng() % 761)};
      }
      std::vector<std::vector<uint16_t>> calls;
      for (const auto& p : at) calls.push_back({text.seg, text.off, W(p[0]), W(p[1])});
      Work s = svga.Calls("DrawText", calls);
      s.items *= static_cast<double>(kText.size());
      Row r{alignment == 8 ? "8 x 8 glyph of DrawText, aligned" : "8 x 8 glyph of DrawText, any column",
            "glyph",
            s,
            {},
            {},
            {},
            "",
            ">= 200 x faster than cairo",
            ""};
      r.cairo = Work{[&cairo, glyphs, at] {
                       cairo_t* cr = cairo.Cr();
                       for (const auto& p : at)
                         for (size_t i = 0; i < glyphs->size(); ++i)
                           cairo_mask_surface(cr, (*glyphs)[i], p[0] + 8.0 * static_cast<double>(i), p[1] - 7);
                     },
                     static_cast<double>(at.size() * glyphs->size())};
      rows.push_back(std::move(r));
    }
  }

  {  // grid dots: DrawGrid 4, 256 x 192 dots
    Work s = svga.Calls("DrawGrid", std::vector<std::vector<uint16_t>>(20, {4}));
    s.items *= 256.0 * 192.0;
    Row r{"grid dot (DrawGrid 4)", "dot", s, {}, {}, {}, "", ">= 200 x faster than cairo", ""};
    r.cairo = Work{[&cairo] {
                     cairo_t* cr = cairo.Cr();
                     for (int y = 0; y < kHeight; y += 4)
                       for (int x = 0; x < kWidth; x += 4) cairo_rectangle(cr, x, y, 1, 1);
                     cairo_fill(cr);
                   },
                   256.0 * 192.0};
    rows.push_back(std::move(r));
  }

  {  // SaveRect + RestoreRect of 254 full rows, against two memcpys
    const unsigned save = svga.Pc().Index("SaveRect"), restore = svga.Pc().Index("RestoreRect");
    Row r{"SaveRect + RestoreRect, 254 full rows",
          "copy",
          Work{[&svga, save, restore] {
                 for (int i = 0; i < 100; ++i) {
                   svga.Pc().Call(save, {0, 300, 1023, 553});
                   svga.Pc().Call(restore, {});
                 }
               },
               200},
          {},
          {},
          {},
          "memcpy",
          "<= 1.05 x memcpy",
          ""};
    auto a = std::make_shared<platform::AlignedVector<uint8_t>>(size_t{254} * 128 * 4, 1);
    auto b = std::make_shared<platform::AlignedVector<uint8_t>>(a->size());
    r.limit = Work{[a, b] {
                     for (int i = 0; i < 100; ++i) {
                       std::memcpy(b->data(), a->data(), a->size());
                       benchmark::DoNotOptimize(b->data());
                       std::memcpy(a->data(), b->data(), a->size());
                       benchmark::DoNotOptimize(a->data());
                     }
                   },
                   200};
    rows.push_back(std::move(r));
  }

  // Scaling: cost against size.
  for (double length : {25.0, 50.0, 100.0, 200.0})
    AddLineRow(rows, svga, cairo, "lines of " + std::to_string(static_cast<int>(length)) + " px", length, "");
  for (int radius : {10, 40, 80}) AddCircleRow(rows, svga, cairo, radius, "");
  for (int percent : {1, 4, 16}) {
    const double side = std::sqrt(percent / 100.0);
    const int w = static_cast<int>(std::lround(kWidth * side)), h = static_cast<int>(std::lround(kHeight * side));
    AddRectRow(rows, m.White(), cairo, pix, "FillRect of " + std::to_string(percent) + " % of the screen", "FillRect",
               w, h, "", false);
  }
  return rows;
}

// A ratio taken within each round: its median, and its lowest and highest
// value over the rounds.
struct Spread {
  double median = 0, low = 0, high = 0;
  bool measured = false;
};

// num[i] / den[i] for each round i.
Spread RatioPerRound(const std::vector<double>& num, const std::vector<double>& den) {
  std::vector<double> r;
  for (size_t i = 0; i < num.size() && i < den.size(); ++i)
    if (den[i] > 0) r.push_back(num[i] / den[i]);
  if (r.empty()) return {};
  std::sort(r.begin(), r.end());
  return {r[r.size() / 2], r.front(), r.back(), true};
}

struct Samples {
  std::vector<double> s, c, p, l;  // svga1024, cairo, pixman, the limit: ns per item, one per round
};

struct Ratios {
  Spread cairo, pixman;  // the peer's time over svga1024's: above 1, svga1024 is faster
  Spread limit;          // svga1024's time over the limit's
  double svgaNs = 0;     // svga1024's median time per item
};

Ratios RatiosOf(const Samples& t) {
  return {RatioPerRound(t.c, t.s), RatioPerRound(t.p, t.s), RatioPerRound(t.s, t.l), Median(t.s)};
}

std::string Faster(const Spread& peerOverSvga) {
  if (!peerOverSvga.measured) return "";
  char text[64];
  const Spread& r = peerOverSvga;
  if (r.median >= 1) {
    std::snprintf(text, sizeof text, "%.1f x faster (%.1f-%.1f)", r.median, r.low, r.high);
  } else {
    std::snprintf(text, sizeof text, "%.2f x slower (%.2f-%.2f)", 1 / r.median, 1 / r.high, 1 / r.low);
  }
  return text;
}

std::string Multiple(const Spread& svgaOverLimit, const std::string& name) {
  if (!svgaOverLimit.measured) return "";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f x %s (%.2f-%.2f)", svgaOverLimit.median, name.c_str(), svgaOverLimit.low,
                svgaOverLimit.high);
  return text;
}

// Whether this run's medians meet a row's target: "<= K x memset" (memcpy,
// Bresenham) against the row's limit, ">= K x faster than cairo", "<= N ns"
// against the time per item. Empty for a row without a target.
std::string Verdict(const std::string& target, const Ratios& r) {
  double bound = 0;
  char limit[16] = {};
  if (std::sscanf(target.c_str(), ">= %lf x faster than cairo", &bound) == 1)
    return r.cairo.measured && r.cairo.median >= bound ? "met" : "missed";
  if (std::sscanf(target.c_str(), "<= %lf x %15s", &bound, limit) == 2)
    return r.limit.measured && r.limit.median <= bound ? "met" : "missed";
  if (std::sscanf(target.c_str(), "<= %lf ns", &bound) == 1)
    return r.svgaNs > 0 && r.svgaNs <= bound ? "met" : "missed";
  return "";
}

int Main(int argc, char** argv) {
  int rounds = 10;
  std::string readme;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--readme" && i + 1 < argc) {
      readme = argv[++i];
    } else {
      std::cerr << "usage: svga_peers [--rounds N] [--readme FILE]\n";
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  // The load of the machine, which the spread of the figures follows.
  double loadAtStart = -1, loadAtEnd = -1;
  getloadavg(&loadAtStart, 1);
  Machines machines;
  Cairo cairo;
  pixman_image_t* pix = pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight, nullptr, 0);
  std::vector<Row> rows = BuildRows(machines, cairo, pix);

  // Each round times every row once (svga1024, then each peer), so that a
  // row's samples are spread over the whole run and a slow spell of the
  // machine shorter than half of it moves no median.
  std::vector<Samples> samples(rows.size());
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      if (!row.notRun.empty()) continue;
      Samples& t = samples[i];
      t.s.push_back(WarmTimeNs(row.svga));
      if (row.cairo) t.c.push_back(WarmTimeNs(*row.cairo));
      if (row.pixman) t.p.push_back(WarmTimeNs(*row.pixman));
      if (row.limit) t.l.push_back(WarmTimeNs(*row.limit));
    }
  }
  pixman_image_unref(pix);
  getloadavg(&loadAtEnd, 1);

  std::printf("%-52s %12s %12s %12s %12s\n", "work (median ns per item)", "svga1024", "cairo", "pixman", "limit");
  for (size_t i = 0; i < rows.size(); ++i) {
    const Samples& t = samples[i];
    if (!rows[i].notRun.empty()) {
      std::printf("%-52s %s\n", rows[i].name.c_str(), rows[i].notRun.c_str());
      continue;
    }
    auto cell = [](const std::vector<double>& v) {
      char text[24];
      if (v.empty()) return std::string("-");
      std::snprintf(text, sizeof text, "%.1f", Median(v));
      return std::string(text);
    };
    std::printf("%-52s %12s %12s %12s %12s   (svga1024 %.1f-%.1f)\n", rows[i].name.c_str(), cell(t.s).c_str(),
                cell(t.c).c_str(), cell(t.p).c_str(), cell(t.l).c_str(), *std::min_element(t.s.begin(), t.s.end()),
                *std::max_element(t.s.begin(), t.s.end()));
  }

  std::string supported;
  for (const platform::Isa isa : platform::SupportedIsas())
    supported += (supported.empty() ? "" : ", ") + std::string(platform::IsaName(isa));
  std::ostringstream table;
  table << "One run of " << rounds << " rounds; each ratio is its median over the rounds, with its lowest and highest"
        << " value in brackets. Clones this processor runs: " << supported << "; the rows that name no clone ran the "
        << platform::IsaName(platform::StartupIsa()) << " clone.";
  if (loadAtStart >= 0 && loadAtEnd >= 0) {
    char load[128];
    std::snprintf(load, sizeof load,
                  " The machine's load average was %.1f at the start and %.1f at the end, on %u processors.",
                  loadAtStart, loadAtEnd, std::thread::hardware_concurrency());
    table << load;
  }
  table << "\n\n";
  table << "| work | svga1024 vs cairo | vs pixman | vs the limit | target |\n|---|---|---|---|---|\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (!row.notRun.empty()) {
      table << "| " << row.name << " | " << row.notRun << " |  |  | " << row.target << " |\n";
      continue;
    }
    const Ratios r = RatiosOf(samples[i]);
    table << "| " << row.name << " | " << Faster(r.cairo) << " | " << Faster(r.pixman) << " | "
          << Multiple(r.limit, row.limitName) << " | " << row.target;
    const std::string verdict = Verdict(row.target, r);
    if (!verdict.empty()) table << ": " << verdict;
    table << " |\n";
  }
  std::printf("\n%s", table.str().c_str());

  if (!readme.empty()) {
    std::ifstream in(readme);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string text = whole.str();
    const std::string begin = "<!-- peers:begin -->\n", end = "<!-- peers:end -->";
    const size_t b = text.find(begin), e = text.find(end);
    if (!in || b == std::string::npos || e == std::string::npos || e < b) {
      std::cerr << "svga_peers: error: " << readme
                << " has no '<!-- peers:begin -->' ... '<!-- peers:end -->' section\n";
      return 2;
    }
    text.replace(b + begin.size(), e - b - begin.size(), table.str());
    const svga1024::Status written = svga::host::WriteOutputFile(
        readme,
        [&](std::ostream& out) {
          out << text;
          return svga1024::Status();
        },
        std::cout);
    if (!written.ok()) {
      std::cerr << "svga_peers: error: " << written.error() << "\n";
      return 2;
    }
    std::printf("\nupdated %s\n", readme.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace svga::bench

int main(int argc, char** argv) { return svga::bench::Main(argc, argv); }
