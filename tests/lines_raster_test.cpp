// The device rasterisers: pixel sets of the four solid cases and the dashed
// style, the bytes a span writes, the window crossing at rows 511/512, the
// pixel arithmetic of the read-before-write, and ends off the screen.
#include <random>

#include "lines/device_line.h"
#include "lines/raster.h"
#include "lines_support.h"
#include "seed.h"

namespace svga::test {
namespace {

using Line = std::array<int, 4>;

std::string DeviceCall(std::string_view name, const Line& l) {
  return std::string(name) + " " + std::to_string(l[0]) + " " + std::to_string(l[1]) + " " + std::to_string(l[2]) +
         " " + std::to_string(l[3]);
}

void Draw(TestPc& t, const Line& l) {
  DrawDeviceSegment(t.Drv(), static_cast<int16_t>(l[0]), static_cast<int16_t>(l[1]), static_cast<int16_t>(l[2]),
                    static_cast<int16_t>(l[3]));
}
void DrawAlt(TestPc& t, const Line& l) {
  DrawDeviceSegmentAlt(t.Drv(), static_cast<int16_t>(l[0]), static_cast<int16_t>(l[1]), static_cast<int16_t>(l[2]),
                       static_cast<int16_t>(l[3]));
}

TEST(DeviceLine, PixelSetsOfTheFourCases) {
  struct Case {
    Line line;
    std::vector<Pixel> pixels;
  };
  const Case cases[] = {
      {{7, 9, 7, 9}, {{7, 9}}},  // a single point, as a one-pixel span
      {{0, 0, 4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {{4, 2, 0, 0}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      {{0, 2, 4, 0}, {{0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 0}}},
      {{0, 0, 2, 4}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {{0, 0, 10, 3}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}}},
      {{3, 0, 0, 3}, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
      {{1020, 5, 1023, 5}, {{1020, 5}, {1021, 5}, {1022, 5}, {1023, 5}}},
      {{1023, 764, 1023, 767}, {{1023, 764}, {1023, 765}, {1023, 766}, {1023, 767}}},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    Draw(t, c.line);
    const PixelSet got = LitPixels(t.Adapter());
    EXPECT_EQ(got, SetOf(c.pixels)) << DeviceCall("DrawDeviceSegment", c.line) << ": "
                                    << Difference(got, SetOf(c.pixels));
    for (const Pixel& p : c.pixels) EXPECT_EQ(t.PixelAt(p.first, p.second), 15);
  }
}

// A span writes its partial first byte, whole bytes and partial last byte,
// each once: on a clear screen under OR with all planes the plane bytes are
// the masks.
TEST(DeviceLine, SpanWritesEdgeMasksAndWholeBytes) {
  struct Case {
    int x0, x1;
    std::vector<uint8_t> bytes;  // from byte column x0 / 8 of row 40
  };
  const Case cases[] = {
      {3, 5, {0x1C}}, {3, 20, {0x1F, 0xFF, 0xF8}}, {0, 7, {0xFF}}, {0, 8, {0xFF, 0x80}},
      {9, 9, {0x40}}, {1016, 1023, {0xFF}},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    Draw(t, {c.x0, 40, c.x1, 40});
    const uint32_t row = 40 * 128;
    for (uint32_t b = 0; b < 128; ++b) {
      const uint32_t i = b - static_cast<uint32_t>(c.x0 / 8);
      const uint8_t want = i < c.bytes.size() ? c.bytes[i] : 0;
      EXPECT_EQ(t.Adapter().Word(row + b), platform::ExpandByte(want))
          << DeviceCall("DrawDeviceSegment", {c.x0, 40, c.x1, 40}) << " byte " << b;
    }
  }
}

// Every path crosses from the low window (rows to 511) into the high one
// without a gap, a repeated row or a shifted column.
TEST(DeviceLine, CrossesFromRow511ToRow512InEveryCase) {
  const Line lines[] = {
      {10, 500, 10, 520},    // vertical run
      {3, 505, 20, 518},     // 45 degrees, x increasing
      {40, 505, 23, 522},    // 45 degrees, x decreasing
      {100, 508, 140, 515},  // x-major
      {200, 490, 207, 530},  // y-major
      {600, 530, 590, 490},  // y-major from the high window's end
  };
  for (const Line& l : lines) {
    TestPc t;
    t.OpenFullScreen();
    Draw(t, l);
    const PixelSet want = SetOf(RefLine(l[0], l[1], l[2], l[3]));
    const PixelSet got = LitPixels(t.Adapter());
    EXPECT_EQ(got, want) << DeviceCall("DrawDeviceSegment", l) << ": " << Difference(got, want);
    PixelSet dashedWant = SetOf(RefDashed(l[0], l[1], l[2], l[3]));
    TestPc u;
    u.OpenFullScreen();
    DrawAlt(u, l);
    const PixelSet dashed = LitPixels(u.Adapter());
    EXPECT_EQ(dashed, dashedWant) << DeviceCall("DrawDeviceSegmentAlt", l) << ": " << Difference(dashed, dashedWant);
  }
  // Row 512 of column 10 is byte 1 of the high window, B000h:0001h.
  TestPc t;
  t.OpenFullScreen();
  Draw(t, {10, 500, 10, 520});
  EXPECT_EQ(t.Adapter().Word(0x10001), platform::ExpandByte(0x20));
  EXPECT_EQ(t.Adapter().Word(0x10000 + 8 * 128 + 1), platform::ExpandByte(0x20));  // row 520
  EXPECT_EQ(t.Adapter().Word(0x10000 + 9 * 128 + 1), 0u);
  EXPECT_EQ(t.Drv().colors.videoWindow, kVideoWindowHigh);
}

TEST(DeviceLine, DashedStyleRestartsAtEveryLineWhicheverEndComesFirst) {
  struct Case {
    Line line;
    std::vector<Pixel> pixels;
  };
  const Case cases[] = {
      {{0, 0, 9, 0}, {{0, 0}, {1, 0}, {4, 0}, {5, 0}, {8, 0}, {9, 0}}},
      {{9, 0, 0, 0}, {{0, 0}, {1, 0}, {4, 0}, {5, 0}, {8, 0}, {9, 0}}},
      {{5, 9, 5, 0}, {{5, 0}, {5, 1}, {5, 4}, {5, 5}, {5, 8}, {5, 9}}},
      {{0, 0, 5, 5}, {{0, 0}, {1, 1}, {4, 4}, {5, 5}}},
      {{3, 3, 3, 3}, {{3, 3}}},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    DrawAlt(t, c.line);
    const PixelSet got = LitPixels(t.Adapter());
    EXPECT_EQ(got, SetOf(c.pixels)) << DeviceCall("DrawDeviceSegmentAlt", c.line) << ": "
                                    << Difference(got, SetOf(c.pixels));
  }
  // Two segments in a row each start with a dash.
  TestPc t;
  t.OpenFullScreen();
  DrawAlt(t, {0, 0, 2, 0});
  DrawAlt(t, {3, 0, 5, 0});
  EXPECT_EQ(LitPixels(t.Adapter()), (PixelSet{{0, 0}, {1, 0}, {3, 0}, {4, 0}}));
}

// Painted pixels become v OR m or v XOR m, every other pixel keeps its
// value; for the dashed style the left-out pixels too.
TEST(DeviceLine, PaintsOnlyItsPixelsUnderOrAndXor) {
  const uint32_t seed = TestSeed(7);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  for (int round = 0; round < 24; ++round) {
    TestPc t;
    t.OpenFullScreen();
    const bool xorOp = round % 2 == 1;
    const bool dashed = round % 4 >= 2;
    if (xorOp) t.Call("SetXorMode");
    t.Call("SetColor", {static_cast<int>(rng() % 16)});
    const uint8_t m = t.Drv().colors.mapMask & 0x0F;
    const Line l = {static_cast<int>(rng() % 1024), static_cast<int>(rng() % 768), static_cast<int>(rng() % 1024),
                    static_cast<int>(rng() % 768)};
    FillScreen(t.Adapter(), static_cast<uint32_t>(round));
    const std::vector<uint32_t> before = t.Planes();
    dashed ? DrawAlt(t, l) : Draw(t, l);
    const PixelSet painted = SetOf(dashed ? RefDashed(l[0], l[1], l[2], l[3]) : RefLine(l[0], l[1], l[2], l[3]));
    platform::Adapter old;
    for (uint32_t a = 0; a < before.size(); ++a) old.SetWord(a, before[a]);
    for (int y = std::min(l[1], l[3]) - 1; y <= std::max(l[1], l[3]) + 1; ++y) {
      for (int x = std::min(l[0], l[2]) - 8; x <= std::max(l[0], l[2]) + 8; ++x) {
        if (x < 0 || x > 1023 || y < 0 || y > 767) continue;
        const uint8_t v = old.Pixel(x, y);
        const uint8_t want = painted.count({x, y}) ? static_cast<uint8_t>(xorOp ? v ^ m : v | m) : v;
        ASSERT_EQ(t.PixelAt(x, y), want) << "seed " << seed << " round " << round << ": "
                                         << DeviceCall(dashed ? "DrawDeviceSegmentAlt" : "DrawDeviceSegment", l)
                                         << " colour mask " << int(m) << " at " << x << "," << y;
      }
    }
  }
}

// Seeded random lines: the exact pixel set, the same whichever end comes
// first, and under XOR a second drawing restores the screen.
TEST(DeviceLine, RandomLinesMatchTheRulesAndRestoreUnderXor) {
  const uint32_t seed = TestSeed(20261221);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetXorMode");
  for (int i = 0; i < 300; ++i) {
    const int len = static_cast<int>(rng() % 3 == 0 ? rng() % 1100 : rng() % 40);
    const int x0 = static_cast<int>(rng() % 1024), y0 = static_cast<int>(rng() % 768);
    const Line l = {x0, y0, std::clamp(x0 + static_cast<int>(rng() % (2 * len + 1)) - len, 0, 1023),
                    std::clamp(y0 + static_cast<int>(rng() % (2 * len + 1)) - len, 0, 767)};
    const Line back = {l[2], l[3], l[0], l[1]};
    const bool dashed = i % 3 == 2;
    const PixelSet want = SetOf(dashed ? RefDashed(l[0], l[1], l[2], l[3]) : RefLine(l[0], l[1], l[2], l[3]));
    dashed ? DrawAlt(t, l) : Draw(t, l);
    const PixelSet got = LitPixels(t.Adapter());
    ASSERT_EQ(got, want) << "seed " << seed << " line " << i << ": "
                         << DeviceCall(dashed ? "DrawDeviceSegmentAlt" : "DrawDeviceSegment", l) << ": "
                         << Difference(got, want);
    // The other way round undoes it exactly (for the dashed style the
    // drawing start is fixed by the geometry, not by the order).
    dashed ? DrawAlt(t, back) : Draw(t, back);
    ASSERT_TRUE(LitPixels(t.Adapter()).empty())
        << "seed " << seed << " line " << i << ": "
        << DeviceCall(dashed ? "DrawDeviceSegmentAlt" : "DrawDeviceSegment", back) << " does not undo "
        << DeviceCall("", l);
  }
}

// Ends off the screen, which only out-of-contract callers pass: exactly the
// pixels of the whole line that lie on the screen, and nothing beyond.
TEST(DeviceLine, EndsOffTheScreenDrawTheOnScreenPartOfTheWholeLine) {
  const uint32_t seed = TestSeed(99);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetXorMode");
  const std::vector<uint32_t> offScreen = OffScreenWords(t.Adapter());
  const int corners[][4] = {{-30000, -30000, 32767, 32767}, {-5, 3, 1030, 9}, {500, -1, 500, 768}, {-3, -3, 3, 3}};
  for (int i = 0; i < 200; ++i) {
    Line l;
    if (i < 4) {
      l = {corners[i][0], corners[i][1], corners[i][2], corners[i][3]};
    } else {
      const int spread = i % 2 ? 1400 : 65535;
      for (int& c : l) c = static_cast<int>(static_cast<int16_t>(static_cast<int>(rng() % spread) - spread / 2 + 500));
    }
    const bool dashed = i % 3 == 1;
    const PixelSet want = OnScreenOnly(dashed ? RefDashed(l[0], l[1], l[2], l[3]) : RefLine(l[0], l[1], l[2], l[3]));
    dashed ? DrawAlt(t, l) : Draw(t, l);
    const PixelSet got = LitPixels(t.Adapter());
    ASSERT_EQ(got, want) << "seed " << seed << " line " << i << ": "
                         << DeviceCall(dashed ? "DrawDeviceSegmentAlt" : "DrawDeviceSegment", l) << ": "
                         << Difference(got, want);
    dashed ? DrawAlt(t, l) : Draw(t, l);
    ASSERT_TRUE(LitPixels(t.Adapter()).empty()) << "seed " << seed << " line " << i;
  }
  EXPECT_EQ(OffScreenWords(t.Adapter()), offScreen);
  for (const Pixel& p : {Pixel{-1, 0}, Pixel{1024, 3}, Pixel{5, 768}, Pixel{-32768, -32768}}) {
    PlotPixel(t.Drv(), static_cast<int16_t>(p.first), static_cast<int16_t>(p.second));
    PlotPixelFast(t.Drv(), static_cast<int16_t>(p.first), static_cast<int16_t>(p.second));
  }
  EXPECT_TRUE(LitPixels(t.Adapter()).empty());
  EXPECT_EQ(OffScreenWords(t.Adapter()), offScreen);
}

// The colour registers: PlotPixel and the lines program them before their
// first write, PlotPixelFast relies on PreparePixelRun.
TEST(DeviceLine, ProgramsTheColourRegistersOncePerPrimitive) {
  using platform::PortWrite;
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetColor", {5});
  t.Call("SetXorMode");
  const std::vector<PortWrite> colour = {{0x3C4, 2}, {0x3C5, 0x05}, {0x3CE, 3}, {0x3CF, 0x18}};
  std::vector<PortWrite> trace;
  t.Adapter().TracePorts(&trace);
  const auto expect = [&](const char* what, const std::vector<PortWrite>& want) {
    EXPECT_EQ(trace, want) << what;
    trace.clear();
  };
  PlotPixel(t.Drv(), 3, 4);
  expect("PlotPixel", colour);
  DrawDeviceSegment(t.Drv(), 0, 0, 300, 100);
  expect("DrawDeviceSegment", colour);
  DrawDeviceSegmentAlt(t.Drv(), 0, 0, 300, 100);
  expect("DrawDeviceSegmentAlt", colour);
  PreparePixelRun(t.Drv());
  expect("PreparePixelRun", colour);
  PlotPixelFast(t.Drv(), 600, 700);
  PlotPixelFast(t.Drv(), 601, 10);
  expect("PlotPixelFast", {});
  t.Adapter().TracePorts(nullptr);
  EXPECT_EQ(t.PixelAt(600, 700), 5);
  EXPECT_EQ(t.PixelAt(601, 10), 5);
}

}  // namespace
}  // namespace svga::test
