// Rectangles: rejection and clamping in world units, the three device
// operations with their registers and bytes, both windows, single columns.
#include <random>

#include "lines/rect.h"
#include "lines_support.h"
#include "seed.h"

namespace svga::test {
namespace {

using platform::PortWrite;

TEST(Rectangles, RejectClampAndMap) {
  struct Case {
    const char* entry;
    std::array<int, 4> args;
    PixelSet pixels;  // lit afterwards, on a clear screen
  };
  const Case cases[] = {
      {"FillRect", {10, 10, 5, 20}, {}},  // corners in the wrong order
      {"FillRect", {5, 20, 10, 10}, {}},
      {"FillRect", {101, 0, 200, 50}, {}},  // beyond the window
      {"FillRect", {0, -20, 50, -1}, {}},
      {"FillRect", {-50, -50, 10, 10}, Rect(0, 0, 10, 10)},
      {"FillRect", {90, 95, 300, 300}, Rect(90, 95, 100, 100)},
      {"FillRect", {7, 7, 7, 7}, Rect(7, 7, 7, 7)},
      {"FillRect", {7, 3, 7, 60}, Rect(7, 3, 7, 60)},      // one column: a vertical run
      {"FillRect", {3, 60, 99, 60}, Rect(3, 60, 99, 60)},  // one row
      {"InvertRect", {-5, 40, 12, 41}, Rect(0, 40, 12, 41)},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    t.Call("SetClipWindow", {0, 0, 100, 100});
    t.Call("MoveTo", {-3, 33});
    t.Call(c.entry, {c.args[0], c.args[1], c.args[2], c.args[3]});
    const std::string call = Describe(c.entry, {c.args[0], c.args[1], c.args[2], c.args[3]});
    const PixelSet got = LitPixels(t.Adapter());
    EXPECT_EQ(got, c.pixels) << call << ": " << Difference(got, c.pixels);
    EXPECT_EQ(Pixel(t.Drv().state.curX, t.Drv().state.curY), Pixel(-3, 33)) << call << " moved the position";
  }
  // With scale 2 the world columns 0 and 1 are one device column.
  TestPc t;
  t.OpenFullScreen(2);
  t.Call("SetClipWindow", {0, 0, 2047, 1535});
  t.Call("SetScale", {2});
  t.Call("SetOrigin", {0, 0});
  t.Call("FillRect", {0, 10, 1, 21});
  EXPECT_EQ(LitPixels(t.Adapter()), Rect(0, 5, 0, 10));
}

// ClearRect sets the covered pixels to 0 whatever the colour and raster
// operation, InvertRect gives p XOR 0Fh, FillRect the current colour; the
// pixels around keep their values.
TEST(Rectangles, DeviceOperationsOnEveryPixelValue) {
  const std::array<int, 4> r = {13, 500, 77, 520};  // across both windows
  const PixelSet inside = Rect(r[0], r[1], r[2], r[3]);
  for (const char* mode : {"SetNormalMode", "SetXorMode"}) {
    for (const char* entry : {"ClearRect", "FillRect", "InvertRect"}) {
      TestPc t;
      t.OpenFullScreen();
      t.Call(mode);
      t.Call("SetColor", {6});
      FillScreen(t.Adapter(), 3);
      platform::Adapter before;
      for (uint32_t a = 0; a < platform::Adapter::kAddressCount; ++a) before.SetWord(a, t.Adapter().Word(a));
      t.Call(entry, {r[0], r[1], r[2], r[3]});
      const bool xorOp = std::string_view(mode) == "SetXorMode";
      for (int y = r[1] - 2; y <= r[3] + 2; ++y) {
        for (int x = r[0] - 9; x <= r[2] + 9; ++x) {
          const uint8_t v = before.Pixel(x, y);
          uint8_t want = v;
          if (inside.count({x, y})) {
            const std::string_view e = entry;
            want = e == "ClearRect" ? 0 : e == "InvertRect" ? v ^ 0x0F : xorOp ? v ^ 6 : v | 6;
          }
          ASSERT_EQ(t.PixelAt(x, y), want)
              << mode << ", " << Describe(entry, {r[0], r[1], r[2], r[3]}) << " at " << x << "," << y;
        }
      }
    }
  }
}

// The bytes of one row: edge masks and whole bytes; ClearRect writes their
// complements under AND.
TEST(Rectangles, RowsWriteEdgeMasksAndClearWritesComplements) {
  struct Case {
    int x0, x1;
    std::vector<uint8_t> masks;  // from byte column x0 / 8
  };
  const Case cases[] = {{3, 5, {0x1C}}, {3, 20, {0x1F, 0xFF, 0xF8}}, {8, 23, {0xFF, 0xFF}}, {9, 9, {0x40}}};
  for (const Case& c : cases) {
    for (const char* entry : {"FillRect", "ClearRect"}) {
      TestPc t;
      t.OpenFullScreen();
      const bool clear = std::string_view(entry) == "ClearRect";
      if (clear)
        for (uint32_t a = 0; a < 768 * 128; ++a) t.Adapter().SetWord(a, 0xFFFFFFFF);
      t.Call(entry, {c.x0, 30, c.x1, 32});
      for (uint32_t row = 29; row <= 33; ++row) {
        for (uint32_t b = 0; b < 4; ++b) {
          const uint32_t i = b - static_cast<uint32_t>(c.x0 / 8);
          uint8_t mask = row >= 30 && row <= 32 && i < c.masks.size() ? c.masks[i] : 0;
          if (clear) mask = static_cast<uint8_t>(~mask);
          EXPECT_EQ(t.Adapter().Word(row * 128 + b), platform::ExpandByte(mask))
              << Describe(entry, {c.x0, 30, c.x1, 32}) << " row " << row << " byte " << b;
        }
      }
    }
  }
}

// The register programmings, in order, and the resting state restored.
TEST(Rectangles, ProgramTheirRegistersAndRestoreTheRestingState) {
  struct Case {
    const char* entry;
    std::array<int, 4> args;
    std::vector<PortWrite> ports;
  };
  const std::vector<PortWrite> colour = {{0x3C4, 2}, {0x3C5, 0x0D}, {0x3CE, 3}, {0x3CF, 0x10}};
  const std::vector<PortWrite> andAll = {{0x3CE, 5}, {0x3CF, 0}, {0x3CE, 3}, {0x3CF, 0x08}, {0x3C4, 2}, {0x3C5, 0x0F}};
  const std::vector<PortWrite> xorAll = {{0x3CE, 3}, {0x3CF, 0x18}, {0x3C4, 2}, {0x3C5, 0x0F}};
  const std::vector<PortWrite> rest = {{0x3CE, 5}, {0x3CF, 0}, {0x3CE, 3}, {0x3CF, 0x10}};
  auto join = [](std::vector<PortWrite> a, const std::vector<PortWrite>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"FillRect", {0, 0, 40, 40}, colour},
      {"FillRect", {9, 0, 9, 40}, colour},  // single column, through the vertical run
      {"ClearRect", {0, 0, 40, 40}, join(andAll, rest)},
      {"ClearRect", {9, 0, 9, 40}, join(andAll, rest)},
      {"InvertRect", {0, 0, 40, 40}, join(xorAll, rest)},
      {"InvertRect", {9, 0, 9, 40}, join(xorAll, rest)},
      {"FillRect", {50, 0, 40, 40}, {}},  // nothing to draw, nothing programmed
  };
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    t.Call("SetColor", {13});
    std::vector<PortWrite> trace;
    t.Adapter().TracePorts(&trace);
    t.Call(c.entry, {c.args[0], c.args[1], c.args[2], c.args[3]});
    t.Adapter().TracePorts(nullptr);
    EXPECT_EQ(trace, c.ports) << Describe(c.entry, {c.args[0], c.args[1], c.args[2], c.args[3]});
  }
}

// Single columns, whole rows and the whole screen, in both windows and
// across their boundary: exactly the rectangle, in every operation.
TEST(Rectangles, ColumnsAndWholeRowsInBothWindows) {
  const std::array<int, 4> rects[] = {{0, 500, 0, 520},    {10, 500, 10, 520}, {1023, 500, 1023, 520},
                                      {0, 500, 1023, 520}, {0, 0, 1023, 511},  {0, 512, 1023, 767},
                                      {0, 511, 1023, 512}, {0, 0, 1023, 767},  {0, 700, 1023, 700}};
  for (const char* entry : {"FillRect", "ClearRect", "InvertRect"}) {
    for (const auto& r : rects) {
      TestPc t;
      t.OpenFullScreen();
      const bool clear = std::string_view(entry) == "ClearRect";
      if (clear) t.Call("FillRect", {0, 0, 1023, 767});
      t.Call(entry, {r[0], r[1], r[2], r[3]});
      EXPECT_EQ(RectMismatch(t.Adapter(), r[0], r[1], r[2], r[3], clear), "")
          << Describe(entry, {r[0], r[1], r[2], r[3]});
      EXPECT_EQ(t.Drv().colors.videoWindow, r[3] >= 512 ? kVideoWindowHigh : kVideoWindowLow)
          << Describe(entry, {r[0], r[1], r[2], r[3]});
    }
  }
}

// Seeded random rectangles under XOR and by inversion: exactly the
// rectangle, and twice restores the screen.
TEST(Rectangles, RandomRectanglesAreExactAndUndoThemselves) {
  const uint32_t seed = TestSeed(31337);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetXorMode");
  for (int i = 0; i < 150; ++i) {
    int x0 = static_cast<int>(rng() % 1024), x1 = static_cast<int>(rng() % 1024);
    int y0 = static_cast<int>(rng() % 768), y1 = static_cast<int>(rng() % 768);
    if (i % 3 == 0) x1 = std::min(1023, x0 + static_cast<int>(rng() % 12));
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    const char* entry = i % 2 ? "InvertRect" : "FillRect";
    t.Call(entry, {x0, y0, x1, y1});
    ASSERT_EQ(RectMismatch(t.Adapter(), x0, y0, x1, y1), "")
        << "seed " << seed << ": " << Describe(entry, {x0, y0, x1, y1});
    t.Call(entry, {x0, y0, x1, y1});
    ASSERT_EQ(RectMismatch(t.Adapter(), 0, 0, -1, -1), "")
        << "seed " << seed << ": " << Describe(entry, {x0, y0, x1, y1}) << " twice";
  }
}

}  // namespace
}  // namespace svga::test
