// A line's pixels and a grid's dots painted straight into the planes equal
// the read-then-write of each pixel's byte through the window, in order, on
// random screens and adapter states: planes, latches and window.
#include <random>

#include "adapter_differential.h"
#include "device/frame_buffer.h"
#include "device/line_walk.h"
#include "device/video.h"
#include "device_compare.h"
#include "every_clone.h"
#include "fixture.h"
#include "lines/device_line.h"
#include "lines/raster.h"
#include "text/font8x8.h"
#include "text/text_draw.h"

namespace svga::test {
namespace {

constexpr uint8_t kDash[4] = {0xFF, 0xFF, 0x00, 0x00};

// The walk pixel by pixel, each through PixelAddress and VideoPaint.
void PaintEachPixel(Driver& d, const LineWalk& l) {
  int32_t x = l.x, y = l.y, e = l.e;
  uint32_t pattern = l.pattern;
  for (uint32_t k = 0; k < l.count; ++k) {
    uint8_t mask = PixelMasks[x & 7];
    if (l.dash) {
      mask &= l.dash[pattern];
      pattern = (pattern + 1) & 3;
    }
    VideoPaint(d, PixelAddress(d, static_cast<int16_t>(x), static_cast<int16_t>(y)), mask);
    int32_t& major = l.yMajor ? y : x;
    int32_t& minor = l.yMajor ? x : y;
    ++major;
    if (e > 0) {
      minor += l.step;
      e += l.diagonal;
    } else {
      e += l.straight;
    }
  }
}

// A random walk that stays on the screen: a direction, a slope, a length
// and a start that keeps every pixel inside.
LineWalk RandomWalk(std::mt19937& rng) {
  LineWalk l;
  l.yMajor = rng() % 2 == 0;
  const int32_t uMax = l.yMajor ? maxY : maxX, vMax = l.yMajor ? maxX : maxY;
  const auto a = static_cast<int32_t>(1 + rng() % (rng() % 4 == 0 ? uMax : 120));
  const auto b = static_cast<int32_t>(rng() % (std::min(a, vMax) + 1));
  l.step = rng() % 2 ? 1 : -1;
  l.straight = 2 * b;
  l.diagonal = 2 * b - 2 * a;
  const auto first = static_cast<int32_t>(rng() % 3 == 0 ? rng() % (a + 1) : 0);
  const int32_t steps = static_cast<int32_t>((2 * int64_t{b} * first + a - 1) / (2 * a));
  l.e = 2 * b * (first + 1) - a - 2 * a * steps;
  l.count = static_cast<uint32_t>(a - first + 1);
  const int32_t span = b - steps;  // minor steps still to come, at most
  const int32_t u = static_cast<int32_t>(rng() % (uMax - (a - first) + 1));
  const int32_t v = l.step > 0 ? static_cast<int32_t>(rng() % (vMax - span + 1))
                               : span + static_cast<int32_t>(rng() % (vMax - span + 1));
  l.x = l.yMajor ? v : u;
  l.y = l.yMajor ? u : v;
  if (rng() % 3 == 0) {
    l.dash = kDash;
    l.pattern = static_cast<uint8_t>(rng() % 4);
  }
  return l;
}

// The fast side runs in the instruction-set clone under test.
class LineWalkTest : public EveryClone<AdapterDifferential> {
 protected:
  // Two machines with the same random screen and write state.
  void Start(TestPc& fast, TestPc& exact) {
    UseClone(fast.Adapter());
    std::vector<uint32_t> screen(128 * 768);
    for (uint32_t& v : screen) v = static_cast<uint32_t>(rng());
    const auto function = static_cast<uint8_t>(rng() % 4 * 8);
    const auto mapMask = static_cast<uint8_t>(rng() % 16);
    const uint8_t mode = rng() % 8 == 0 ? static_cast<uint8_t>(rng() % 4) : 0;
    const uint8_t bitMask = rng() % 8 == 0 ? static_cast<uint8_t>(rng()) : 0xFF;
    // The colour registers the glyph writer programs: OR or XOR mostly, the
    // other functions now and then.
    const auto rasterOp = static_cast<uint8_t>(rng() % 5 == 0 ? rng() % 4 * 8 : rng() % 2 ? 0x10 : 0x18);
    const auto colorMask = static_cast<uint8_t>(rng() % 16);
    // OR or XOR in the simple write mode: where a line is painted by runs.
    orXor = (function == platform::kFunctionOr || function == platform::kFunctionXor) && mode == 0 && bitMask == 0xFF;
    for (TestPc* t : {&fast, &exact}) {
      for (uint32_t a = 0; a < screen.size(); ++a) t->Adapter().SetWord(a, screen[a]);
      Program({&t->Adapter()}, function, mode, mapMask, bitMask);
      t->Drv().colors.rasterOp = rasterOp;
      t->Drv().colors.mapMask = colorMask;
      t->Adapter().Read(777);
      t->Drv().colors.videoWindow = kVideoWindowNone;
    }
  }
  bool orXor = false;
};

TEST_P(LineWalkTest, GridDotsEqualEachDotThroughTheWindow) {
  for (int round = 0; round < 200; ++round) {
    TestPc fast, exact;
    Start(fast, exact);
    const auto step = static_cast<int32_t>(1 + rng() % (rng() % 2 ? 9 : 100));
    const auto x0 = static_cast<int32_t>(rng() % 1024), y0 = static_cast<int32_t>(rng() % 768);
    const auto columns = static_cast<uint32_t>(rng() % ((maxX - x0) / step + 1) + 1);
    const auto rows = static_cast<uint32_t>(rng() % ((maxY - y0) / step + 1) + 1);
    if (!PaintDotGrid(fast.Drv(), x0, y0, step, columns, rows)) {
      for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
          PlotPixelFast(fast.Drv(), static_cast<int16_t>(x0 + step * c), static_cast<int16_t>(y0 + step * r));
    }
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t c = 0; c < columns; ++c)
        VideoPaint(exact.Drv(),
                   PixelAddress(exact.Drv(), static_cast<int16_t>(x0 + step * c), static_cast<int16_t>(y0 + step * r)),
                   PixelMasks[(x0 + step * c) & 7]);
    const std::string what = "round " + std::to_string(round) + ": " + std::to_string(columns) + " x " +
                             std::to_string(rows) + " dots from (" + std::to_string(x0) + ", " + std::to_string(y0) +
                             "), step " + std::to_string(step);
    ASSERT_TRUE(SameDevice(fast, exact)) << what;
  }
}

TEST_P(LineWalkTest, EqualsEachPixelThroughTheWindow) {
  for (int round = 0; round < 300; ++round) {
    TestPc fast, exact;
    Start(fast, exact);
    const int lines = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < lines; ++i) {
      const LineWalk l = RandomWalk(rng);
      const bool direct = PaintLineWalk(fast.Drv(), l);
      if (!direct) PaintEachPixel(fast.Drv(), l);
      PaintEachPixel(exact.Drv(), l);
      ASSERT_TRUE(direct || !orXor) << "a line under OR or XOR was left to the single accesses";
      const std::string what = "round " + std::to_string(round) + " line " + std::to_string(i) + " from (" +
                               std::to_string(l.x) + ", " + std::to_string(l.y) + "), " + std::to_string(l.count) +
                               " pixels, " + (l.yMajor ? "y" : "x") + "-major" + (l.dash ? ", dashed" : "");
      ASSERT_TRUE(SameDevice(fast, exact)) << what;
    }
  }
}

}  // namespace
}  // namespace svga::test

namespace svga::test {
namespace {

// A string's cells painted together equal the glyph writer run cell by
// cell: codes with and without glyphs and bars, aligned or not, across the
// two windows' boundary.
TEST_P(LineWalkTest, GlyphCellsEqualTheGlyphWriterCellByCell) {
  for (int round = 0; round < 300; ++round) {
    TestPc fast, exact;
    Start(fast, exact);
    const auto n = static_cast<uint32_t>(1 + rng() % (rng() % 4 == 0 ? 128 : 40));
    const auto x = static_cast<int32_t>(rng() % (1024 - 8 * n + 1));
    const auto y = static_cast<int32_t>(rng() % 3 == 0 ? 505 + rng() % 16 : 9 + rng() % 759);
    std::vector<uint8_t> codes(n);
    std::vector<GlyphCell> cells(n);
    for (uint32_t i = 0; i < n; ++i) {
      codes[i] = static_cast<uint8_t>(rng() % 5 == 0 ? rng() % 0x20 | (rng() % 2 ? 0x80 : 0) : rng());
      cells[i] = CellOf(codes[i]);
    }
    if (!PaintGlyphCells(fast.Drv(), x, y, cells.data(), n))
      for (uint32_t i = 0; i < n; ++i)
        DrawGlyph(fast.Drv(), codes[i], static_cast<int16_t>(x + 8 * i), static_cast<int16_t>(y));
    for (uint32_t i = 0; i < n; ++i)
      DrawGlyph(exact.Drv(), codes[i], static_cast<int16_t>(x + 8 * i), static_cast<int16_t>(y));
    const std::string what = "round " + std::to_string(round) + ": " + std::to_string(n) + " cells at (" +
                             std::to_string(x) + ", " + std::to_string(y) + ")";
    ASSERT_TRUE(SameDevice(fast, exact)) << what;
  }
}

}  // namespace
}  // namespace svga::test

namespace svga::test {
namespace {

// The 45-degree line from (x0, y0) down to row y0 + n, by the rule it
// follows: pixel k at (x0 + sx k, y0 + k), each read and written through the
// window of its row in turn; the row step past the last pixel selects the
// high window when it leaves row 511.
void PaintDiagonalEachPixel(Driver& d, int32_t x0, int32_t y0, int32_t sx, int32_t n) {
  ApplyColorRegisters(d);
  for (int32_t k = 0; k <= n; ++k) {
    const int32_t x = x0 + sx * k, y = y0 + k;
    VideoPaint(d, PixelAddress(d, static_cast<int16_t>(x), static_cast<int16_t>(y)), PixelMasks[x & 7]);
  }
  if (n > 0 && y0 + n + 1 == kFirstHighRow) ForceRowWindow(d, kFirstHighRow);
}

// The 45-degree line through the walk equals the line pixel by pixel, in
// either order of its ends, across the two windows' boundary.
TEST_P(LineWalkTest, DiagonalLinesEqualEachPixelThroughTheWindow) {
  for (int round = 0; round < 300; ++round) {
    TestPc fast, exact;
    Start(fast, exact);
    const int32_t sx = rng() % 2 ? 1 : -1;
    const auto n = static_cast<int32_t>(rng() % 500);
    const auto y0 = static_cast<int32_t>(rng() % 3 == 0 ? 511 - n : rng() % (768 - n));
    const auto x0 = static_cast<int32_t>(sx > 0 ? rng() % (1024 - n) : n + rng() % (1024 - n));
    const int32_t x1 = x0 + sx * n, y1 = y0 + n;
    // DrawDeviceSegment takes 45-degree lines with both ends anywhere; these
    // lie on the screen, in either order.
    if (rng() % 2) {
      DrawDeviceSegment(fast.Drv(), x0, y0, x1, y1);
    } else {
      DrawDeviceSegment(fast.Drv(), x1, y1, x0, y0);
    }
    PaintDiagonalEachPixel(exact.Drv(), x0, y0, sx, n);
    const std::string what = "round " + std::to_string(round) + ": (" + std::to_string(x0) + ", " + std::to_string(y0) +
                             ") to (" + std::to_string(x1) + ", " + std::to_string(y1) + ")";
    ASSERT_TRUE(SameDevice(fast, exact)) << what;
  }
}

}  // namespace
}  // namespace svga::test

namespace svga::test {
namespace {

// The whole line by its error term from the end with the smaller major
// coordinate, each pixel on the screen read and written through the window
// on its own, the dash counted from the line's first pixel.
void PaintLineEachPixel(Driver& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool dashed) {
  ApplyColorRegisters(d);
  const bool yMajor = dashed ? std::abs(y1 - y0) > std::abs(x1 - x0) : std::abs(y1 - y0) >= std::abs(x1 - x0);
  int32_t u0 = yMajor ? y0 : x0, v0 = yMajor ? x0 : y0, u1 = yMajor ? y1 : x1, v1 = yMajor ? x1 : y1;
  if (u0 > u1) {
    std::swap(u0, u1);
    std::swap(v0, v1);
  }
  const int32_t a = u1 - u0, b = std::abs(v1 - v0), step = v0 <= v1 ? 1 : -1;
  int32_t e = 2 * b - a, v = v0;
  for (int32_t k = 0; k <= a; ++k) {
    const int32_t x = yMajor ? v : u0 + k, y = yMajor ? u0 + k : v;
    uint8_t mask = PixelMasks[x & 7];
    if (dashed) mask &= kDash[k & 3];
    if (OnScreen(x, y)) VideoPaint(d, PixelAddress(d, static_cast<int16_t>(x), static_cast<int16_t>(y)), mask);
    if (e > 0) {
      v += step;
      e += 2 * b - 2 * a;
    } else {
      e += 2 * b;
    }
  }
}

// The device lines, solid and dashed, with ends on or off the screen, in
// every adapter state (the runs under OR and XOR, each pixel otherwise)
// equal the whole line painted pixel by pixel. Solid lines that the
// rasteriser draws as spans, columns or 45-degree lines are left out: they
// have tests of their own.
TEST_P(LineWalkTest, DeviceLinesEqualTheWholeLinePixelByPixel) {
  for (int round = 0; round < 300; ++round) {
    TestPc fast, exact;
    Start(fast, exact);
    const bool dashed = rng() % 2 == 0;
    const auto coordinate = [&](int32_t max) {
      return static_cast<int32_t>(rng() % 4 == 0 ? static_cast<int32_t>(rng() % (3 * max)) - max
                                                 : static_cast<int32_t>(rng() % (max + 1)));
    };
    const int32_t x0 = coordinate(maxX), y0 = coordinate(maxY);
    const int32_t x1 = rng() % 2 ? x0 + static_cast<int32_t>(rng() % 201) - 100 : coordinate(maxX);
    const int32_t y1 = rng() % 2 ? y0 + static_cast<int32_t>(rng() % 201) - 100 : coordinate(maxY);
    const int32_t ax = std::abs(x1 - x0), ay = std::abs(y1 - y0);
    if (dashed ? ax == 0 && ay == 0 : ax == 0 || ay == 0 || ax == ay) continue;
    if (dashed) {
      DrawDeviceSegmentAlt(fast.Drv(), x0, y0, x1, y1);
    } else {
      DrawDeviceSegment(fast.Drv(), x0, y0, x1, y1);
    }
    PaintLineEachPixel(exact.Drv(), x0, y0, x1, y1, dashed);
    const std::string what = "round " + std::to_string(round) + ": " + (dashed ? "dashed" : "solid") + " (" +
                             std::to_string(x0) + ", " + std::to_string(y0) + ") to (" + std::to_string(x1) + ", " +
                             std::to_string(y1) + ")";
    ASSERT_TRUE(SameDevice(fast, exact)) << what;
  }
}

}  // namespace
}  // namespace svga::test

namespace svga::test {
namespace {

SVGA_EVERY_CLONE(LineWalkTest);

}  // namespace
}  // namespace svga::test
