#include "area_fixture.h"

#include <cmath>

namespace svga::test {
namespace {

// Every sign combination of each (x, y).
PixelSet PlusMinus(std::initializer_list<Pixel> points) {
  PixelSet s;
  for (const auto& [x, y] : points)
    for (int sx : {-1, 1})
      for (int sy : {-1, 1}) s.insert({sx * x, sy * y});
  return s;
}

PixelSet Transposed(const PixelSet& s) {
  PixelSet out;
  for (const auto& [x, y] : s) out.insert({y, x});
  return out;
}

constexpr int kCx = 300;
constexpr int kCy = 300;

TEST(Oval, OutlineCirclesOfSmallRadii) {
  const struct {
    int r;
    PixelSet pixels;
  } cases[] = {
      {1, PlusMinus({{1, 0}, {0, 1}})},
      {2, PlusMinus({{0, 2}, {1, 2}, {2, 1}, {2, 0}})},
      {3, PlusMinus({{0, 3}, {1, 3}, {3, 1}, {3, 0}, {2, 2}})},
  };
  for (const auto& c : cases) {
    AreaScreen s;
    s.Draw("DrawOval", {kCx, kCy, c.r, c.r, 0});
    EXPECT_EQ(s.LitAround(kCx, kCy, 10), c.pixels) << s.Calls();
    EXPECT_EQ(s.Position(), std::make_pair(kCx, kCy)) << s.Calls();
  }
}

// Under XOR a pixel plotted twice is restored: the four axis points always
// vanish, the four diagonal points when the loop ends on x = y.
TEST(Oval, OutlinePointsPlottedTwiceVanishUnderXor) {
  const struct {
    int r;
    bool endsOnDiagonal;
  } cases[] = {{1, false}, {2, false}, {3, true}, {4, true}, {5, false}, {10, true}, {17, true}, {18, false}};
  for (const auto& c : cases) {
    AreaScreen once;
    once.Draw("DrawOval", {kCx, kCy, c.r, c.r, 0});
    PixelSet expected = once.LitAround(kCx, kCy, c.r + 2);
    for (const Pixel& p : PlusMinus({{0, c.r}, {c.r, 0}})) EXPECT_EQ(expected.erase(p), 1u) << once.Calls();
    if (c.endsOnDiagonal) {
      const PixelSet ends = once.LitAround(kCx, kCy, c.r + 2);
      for (const auto& [x, y] : ends)
        if (x == y || x == -y) expected.erase({x, y});
    }
    AreaScreen x;
    x.Draw("SetXorMode", {});
    x.Draw("DrawOval", {kCx, kCy, c.r, c.r, 0});
    EXPECT_EQ(x.LitAround(kCx, kCy, c.r + 2), expected) << x.Calls();
  }
}

TEST(Oval, ZeroOrNegativeRadiusDrawsNothingButMovesToTheCentre) {
  const struct { int rx, ry; } cases[] = {{0, 0}, {5, 0}, {0, 5}, {-1, -1}, {-3, 5}, {5, -3}, {-32768, 2}};
  for (const auto& c : cases)
    for (int fill : {0, 1}) {
      AreaScreen s;
      s.Draw("MoveTo", {10, 10});
      s.Draw("DrawOval", {kCx, kCy, c.rx, c.ry, fill});
      EXPECT_TRUE(s.t.Lit().empty()) << s.Calls();
      EXPECT_EQ(s.Position(), std::make_pair(kCx, kCy)) << s.Calls();
    }
}

// The box of centre +- radii is tested strictly against the clip window:
// one just outside draws nothing, one touching the edge is drawn.
TEST(Oval, TrivialRejectIsStrict) {
  const struct {
    int cx, cy;
    bool drawn;
  } cases[] = {
      {211, 150, false}, {210, 150, true},  // right of the window
      {89, 150, false},  {90, 150, true},   // left
      {150, 211, false}, {150, 210, true},  // below
      {150, 89, false},  {150, 90, true},   // above
  };
  for (const auto& c : cases)
    for (int fill : {0, 1}) {
      AreaScreen s;
      s.Draw("SetClipWindow", {100, 100, 200, 200});
      s.Draw("DrawOval", {c.cx, c.cy, 10, 10, fill});
      EXPECT_EQ(!s.t.Lit().empty(), c.drawn) << s.Calls();
      if (fill == 0 || !c.drawn) {
        EXPECT_EQ(s.Position(), std::make_pair(c.cx, c.cy)) << s.Calls();
      }
    }
}

TEST(Oval, FilledCirclesOfSmallRadiiAndWhereTheyEnd) {
  const struct {
    int r;
    RowExtents rows;
    Pixel end;
  } cases[] = {
      {1, {{-1, {0, 0}}, {0, {-1, 1}}, {1, {0, 0}}}, {0, -1}},
      {2, {{-2, {-1, 1}}, {-1, {-2, 2}}, {0, {-2, 2}}, {1, {-2, 2}}, {2, {-1, 1}}}, {1, -2}},
      {3,
       {{-3, {-1, 1}}, {-2, {-2, 2}}, {-1, {-3, 3}}, {0, {-3, 3}}, {1, {-3, 3}}, {2, {-2, 2}}, {3, {-1, 1}}},
       {2, -2}},
  };
  for (const auto& c : cases) {
    AreaScreen s;
    s.Draw("DrawOval", {kCx, kCy, c.r, c.r, 1});
    const PixelSet lit = s.LitAround(kCx, kCy, 10);
    EXPECT_EQ(ExtentsOf(lit), c.rows) << s.Calls();
    EXPECT_TRUE(RowsAreSolid(lit)) << s.Calls();
    EXPECT_EQ(s.Position(), std::make_pair(kCx + c.end.first, kCy + c.end.second)) << s.Calls();
  }
}

// Each row of a filled circle runs exactly between the outermost pixels of
// the same row of the outline circle; under XOR only the centre row, drawn
// twice, vanishes.
TEST(Oval, FilledCircleRowsMatchTheOutline) {
  for (int r = 1; r <= 40; ++r) {
    AreaScreen outline;
    outline.Draw("DrawOval", {kCx, kCy, r, r, 0});
    AreaScreen filled;
    filled.Draw("DrawOval", {kCx, kCy, r, r, 1});
    const PixelSet disc = filled.LitAround(kCx, kCy, r + 2);
    ASSERT_EQ(ExtentsOf(disc), ExtentsOf(outline.LitAround(kCx, kCy, r + 2))) << filled.Calls();
    ASSERT_TRUE(RowsAreSolid(disc)) << filled.Calls();

    AreaScreen x;
    x.Draw("SetXorMode", {});
    x.Draw("DrawOval", {kCx, kCy, r, r, 1});
    PixelSet expected = disc;
    std::erase_if(expected, [](const Pixel& p) { return p.second == 0; });
    ASSERT_EQ(x.LitAround(kCx, kCy, r + 2), expected) << x.Calls();
  }
}

TEST(Oval, OutlineObroundsHaveStraightSidesAndShiftedHalves) {
  // rx 5, ry 3: the circle of radius 3 cut at its vertical axis, the halves
  // moved 2 apart, joined by the sides from x - 2 to x + 2 on rows y +- 3.
  AreaScreen circle;
  circle.Draw("DrawOval", {kCx, kCy, 3, 3, 0});
  PixelSet expected = Union(RectPixels(-2, 3, 2, 3), RectPixels(-2, -3, 2, -3));
  for (const auto& [x, y] : circle.LitAround(kCx, kCy, 5)) {
    if (x >= 0) expected.insert({x + 2, y});
    if (x <= 0) expected.insert({x - 2, y});
  }
  AreaScreen wide;
  wide.Draw("DrawOval", {kCx, kCy, 5, 3, 0});
  const PixelSet lit = wide.LitAround(kCx, kCy, 8);
  EXPECT_EQ(lit, expected) << wide.Calls();
  EXPECT_TRUE(lit.count({5, 0}) && lit.count({-5, 0})) << wide.Calls();
  EXPECT_EQ(wide.Position(), std::make_pair(kCx, kCy)) << wide.Calls();

  AreaScreen tall;
  tall.Draw("DrawOval", {kCx, kCy, 3, 5, 0});
  EXPECT_EQ(tall.LitAround(kCx, kCy, 8), Transposed(expected)) << tall.Calls();
  EXPECT_EQ(tall.Position(), std::make_pair(kCx, kCy)) << tall.Calls();
}

TEST(Oval, FilledObroundIsARoundEndedTrace) {
  // Smaller radius 1: the 3-wide bar between the two circle centres, no discs.
  AreaScreen thin;
  thin.Draw("DrawOval", {kCx, kCy, 5, 1, 1});
  EXPECT_EQ(thin.LitAround(kCx, kCy, 10), RectPixels(-4, -1, 4, 1)) << thin.Calls();
  EXPECT_EQ(thin.Position(), std::make_pair(kCx + 4, kCy)) << thin.Calls();

  const struct {
    int rx, ry;
    std::initializer_list<Arg> trace;
    Pixel end;
  } cases[] = {
      {9, 4, {kCx - 5, kCy, kCx + 5, kCy, 9, 2}, {kCx + 5, kCy}},
      {4, 9, {kCx, kCy - 5, kCx, kCy + 5, 9, 2}, {kCx, kCy + 5}},
      {1, 3, {kCx, kCy - 2, kCx, kCy + 2, 3, 2}, {kCx, kCy + 2}},
  };
  for (const auto& c : cases) {
    AreaScreen oval;
    oval.Draw("DrawOval", {kCx, kCy, c.rx, c.ry, 1});
    AreaScreen trace;
    trace.Draw("DrawTrace", c.trace);
    EXPECT_EQ(oval.LitAround(kCx, kCy, 20), trace.LitAround(kCx, kCy, 20)) << oval.Calls();
    EXPECT_EQ(oval.Position(), c.end) << oval.Calls();
  }
}

TEST(Oval, RelativeCentreIsAddedToThePosition) {
  for (int fill : {0, 1}) {
    AreaScreen absolute;
    absolute.Draw("DrawOval", {kCx, kCy, 7, 4, fill});
    AreaScreen relative;
    relative.Draw("MoveTo", {kCx - 10, kCy + 5});
    relative.Draw("DrawOvalRel", {10, -5, 7, 4, fill});
    EXPECT_EQ(relative.LitAround(kCx, kCy, 12), absolute.LitAround(kCx, kCy, 12)) << relative.Calls();
    EXPECT_EQ(relative.Position(), absolute.Position()) << relative.Calls();
  }
}

// At scale 2 a filled circle has the size of its outline: the disc of half
// the radius around the mapped centre, every row drawn once.
TEST(Oval, FilledCircleAtScaleTwoMatchesItsOutline) {
  AreaScreen scaled;
  scaled.t.OpenFullScreen(2);
  scaled.Draw("SetClipWindow", {0, 0, 2047, 1535});
  scaled.Draw("SetScale", {2});
  scaled.Draw("DrawOval", {2 * kCx, 2 * kCy, 20, 20, 1});
  const PixelSet disc = scaled.LitAround(kCx, kCy, 30);

  AreaScreen plain;
  plain.Draw("DrawOval", {kCx, kCy, 10, 10, 1});
  EXPECT_EQ(disc, plain.LitAround(kCx, kCy, 30)) << scaled.Calls();

  AreaScreen outline;
  outline.t.OpenFullScreen(2);
  outline.Draw("SetClipWindow", {0, 0, 2047, 1535});
  outline.Draw("SetScale", {2});
  outline.Draw("DrawOval", {2 * kCx, 2 * kCy, 20, 20, 0});
  const RowExtents ring = ExtentsOf(outline.LitAround(kCx, kCy, 30));
  EXPECT_EQ(ring.begin()->first, ExtentsOf(disc).begin()->first) << outline.Calls();
  EXPECT_EQ(ring.rbegin()->first, ExtentsOf(disc).rbegin()->first) << outline.Calls();
}

// Radii beyond 16,383: the midpoint values need more than 16 bits, and the
// filled obround's trace width more than 15.
TEST(Oval, LargeRadiiKeepTheirShape) {
  AreaScreen outline;
  outline.Draw("DrawOval", {-12000, -11000, 17000, 17000, 0});
  const PixelSet arc = outline.t.Lit();
  ASSERT_FALSE(arc.empty()) << outline.Calls();
  for (const auto& [x, y] : arc)
    ASSERT_NEAR(std::hypot(x + 12000, y + 11000), 17000, 1.0) << "(" << x << ", " << y << ") " << outline.Calls();

  AreaScreen filled;
  filled.Draw("DrawOval", {512, 384, 20000, 20050, 1});
  EXPECT_EQ(filled.t.Lit().size(), 1024u * 768u) << filled.Calls();
  EXPECT_EQ(filled.Position(), std::make_pair(512, 434)) << filled.Calls();
}

}  // namespace
}  // namespace svga::test
