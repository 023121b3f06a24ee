// Bold lines: three strokes one device pixel apart, in the stated order,
// the plain line from scale 3 up.
#include <random>

#include "lines_support.h"
#include "seed.h"

namespace svga::test {
namespace {

PixelSet Strokes(std::initializer_list<std::array<int, 4>> lines) {
  PixelSet s;
  for (const auto& l : lines)
    for (const Pixel& p : RefLine(l[0], l[1], l[2], l[3])) s.insert(p);
  return s;
}

TEST(BoldLines, ThreeStrokesPerSlopeClass) {
  struct Case {
    std::array<int, 4> line;
    PixelSet pixels;
  };
  const Case cases[] = {
      {{0, 10, 20, 10}, Strokes({{0, 9, 20, 9}, {0, 11, 20, 11}, {0, 10, 20, 10}})},
      {{5, 0, 5, 20}, Strokes({{4, 0, 4, 20}, {6, 0, 6, 20}, {5, 0, 5, 20}})},
      {{5, 5, 5, 5}, {{4, 5}, {6, 5}, {5, 5}}},
      {{0, 0, 3, 10}, Strokes({{-1, 0, 2, 10}, {1, 0, 4, 10}, {0, 0, 3, 10}})},
      {{0, 0, 10, 3}, Strokes({{0, -1, 10, 2}, {0, 1, 10, 4}, {0, 0, 10, 3}})},
      {{0, 0, 5, 5}, Strokes({{0, -1, 6, 5}, {-1, 0, 5, 6}, {0, 0, 5, 5}})},
      {{0, 0, 5, -5}, Strokes({{-1, 0, 5, -6}, {0, 1, 6, -5}, {0, 0, 5, -5}})},
      {{5, 5, 0, 0}, Strokes({{5, 4, 1, 0}, {4, 5, 0, 1}, {5, 5, 0, 0}})},
      {{5, -5, 0, 0}, Strokes({{4, -5, 0, -1}, {5, -4, 1, 0}, {5, -5, 0, 0}})},
  };
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    t.Call("SetClipWindow", {-100, -100, 100, 100});  // world (0, 0) at device (100, 100)
    t.Call("SetXorMode");
    const std::string call = Describe("DrawBoldLine", {c.line[0], c.line[1], c.line[2], c.line[3]});
    t.Call("DrawBoldLine", {c.line[0], c.line[1], c.line[2], c.line[3]});
    PixelSet want;
    for (const Pixel& p : c.pixels) want.insert({p.first + 100, p.second + 100});
    // Under XOR a pixel covered by two strokes would go dark again.
    const PixelSet got = LitPixels(t.Adapter());
    EXPECT_TRUE(got == want) << call << ": " << Difference(got, want);
    EXPECT_EQ(Pixel(t.Drv().state.curX, t.Drv().state.curY), Pixel(c.line[2], c.line[3])) << call;
    t.Call("DrawBoldLine", {c.line[0], c.line[1], c.line[2], c.line[3]});
    EXPECT_TRUE(LitPixels(t.Adapter()).empty()) << call << " twice";
    // The relative form from the same start draws the same.
    t.Call("MoveTo", {c.line[0], c.line[1]});
    t.Call("DrawBoldLineRel", {c.line[2] - c.line[0], c.line[3] - c.line[1]});
    EXPECT_EQ(LitPixels(t.Adapter()), want) << "DrawBoldLineRel after MoveTo, as " << call;
    EXPECT_EQ(Pixel(t.Drv().state.curX, t.Drv().state.curY), Pixel(c.line[2], c.line[3])) << call;
  }
}

// The stroke order shows at the clip window's edge: side strokes are clipped
// one by one, and the last stroke is the line itself.
TEST(BoldLines, StrokesAreClippedOneByOne) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetClipWindow", {0, 0, 100, 100});
  t.Call("DrawBoldLine", {0, 0, 50, 0});  // the upper side stroke lies outside
  EXPECT_EQ(LitPixels(t.Adapter()), Strokes({{0, 1, 50, 1}, {0, 0, 50, 0}}));
}

// Seeded random bold lines at scales 1 and 2 away from the window's edge:
// every pixel toggled once, so twice under XOR restores the screen; at
// scale 2 each side stroke is the line one device pixel over.
TEST(BoldLines, RandomBoldLinesAtScalesOneAndTwo) {
  const uint32_t seed = TestSeed(777);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  TestPc t;
  t.OpenFullScreen(2);
  t.Call("SetXorMode");
  for (int i = 0; i < 120; ++i) {
    const int scale = i % 2 + 1;
    t.Call("SetScale", {scale});
    t.Call("SetClipWindow", {0, 0, 1024 * scale - 1, 768 * scale - 1});
    const int m = 4 * scale;
    const auto coord = [&](int extent) {
      return m + static_cast<int>(rng() % static_cast<uint32_t>(extent * scale - 2 * m));
    };
    const int x0 = coord(1024), y0 = coord(768);
    int x1 = coord(1024), y1 = coord(768);
    if (i % 5 == 0) y1 = y0 + (x1 - x0) * (i % 10 == 0 ? 1 : -1);  // diagonals
    if (y1 < m || y1 >= 768 * scale - m) y1 = y0;
    const std::string call = "scale " + std::to_string(scale) + ": " + Describe("DrawBoldLine", {x0, y0, x1, y1});
    t.Call("DrawBoldLine", {x0, y0, x1, y1});
    const PixelSet got = LitPixels(t.Adapter());
    if (scale == 2 && x0 != x1 && y0 != y1 && std::abs(x1 - x0) != std::abs(y1 - y0)) {
      const int X0 = x0 / 2, Y0 = y0 / 2, X1 = x1 / 2, Y1 = y1 / 2;
      const bool steep = std::abs(x1 - x0) < std::abs(y1 - y0);
      const int dx = steep ? 1 : 0, dy = steep ? 0 : 1;
      PixelSet want = SetOf(RefLine(X0, Y0, X1, Y1));
      for (const Pixel& p : RefLine(X0 - dx, Y0 - dy, X1 - dx, Y1 - dy)) want.insert(p);
      for (const Pixel& p : RefLine(X0 + dx, Y0 + dy, X1 + dx, Y1 + dy)) want.insert(p);
      ASSERT_EQ(got, want) << "seed " << seed << " " << call << ": " << Difference(got, want);
    }
    t.Call("DrawBoldLine", {x0, y0, x1, y1});
    ASSERT_TRUE(LitPixels(t.Adapter()).empty()) << "seed " << seed << " " << call << " twice";
  }
}

// From scale 3 up, and for every scale of 32,768 and more, the plain line.
// Under XOR a side stroke that survives clipping beside the line (as one
// placed scale units away would) shows as a missing pixel.
TEST(BoldLines, CoarseScalesDrawThePlainLine) {
  for (int scale : {3, 7, 32767, 40000, 65535}) {
    TestPc t;
    t.OpenFullScreen(0);  // a table for every scale
    t.Call("SetScale", {scale});
    t.Call("SetClipWindow", {0, 0, 32000, 32000});
    t.Call("SetXorMode");
    for (const std::array<int, 4>& l : std::vector<std::array<int, 4>>{{0, 0, 9000, 3000},
                                                                       {100, 0, 100, 31000},
                                                                       {0, 500, 30000, 500},
                                                                       {0, 0, 20000, 20000},
                                                                       {0, 0, 0, 31000},
                                                                       {0, 0, 31000, 0}}) {
      t.Adapter().Clear();
      t.Call("DrawLine", {l[0], l[1], l[2], l[3]});
      const PixelSet plain = LitPixels(t.Adapter());
      t.Adapter().Clear();
      t.Call("DrawBoldLine", {l[0], l[1], l[2], l[3]});
      EXPECT_EQ(LitPixels(t.Adapter()), plain)
          << "scale " << scale << ": " << Describe("DrawBoldLine", {l[0], l[1], l[2], l[3]});
      EXPECT_EQ(Pixel(t.Drv().state.curX, t.Drv().state.curY), Pixel(l[2], l[3]));
    }
  }
}

}  // namespace
}  // namespace svga::test
