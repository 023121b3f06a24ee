#include "area_fixture.h"

namespace svga::test {
namespace {

PixelSet Mirrored(const PixelSet& s, int axis) {
  PixelSet out;
  for (const auto& [x, y] : s) out.insert({2 * axis - x, y});
  return out;
}

TEST(ThickArc, QuarterRing) {
  AreaScreen s;
  s.Draw("DrawThickArc", {100, 100, 110, 100, 100, 90, 5, 3});
  const ThickArc a = Ring(s, {100, 100, 110, 100, 100, 90, 5, 3});
  EXPECT_EQ(a.side, ArcSide::Right);
  EXPECT_EQ(a.len1, 10);
  EXPECT_EQ(a.len2, 10);
  const std::pair<int, int> corners[] = {{a.a1.x, a.a1.y}, {a.b1.x, a.b1.y}, {a.a2.x, a.a2.y}, {a.b2.x, a.b2.y}};
  const std::pair<int, int> expected[] = {{5, 0}, {7, 0}, {1, -5}, {1, -7}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(corners[i], expected[i]) << "corner " << i;
  const RowExtents rows = {{93, {101, 101}}, {94, {101, 104}}, {95, {101, 105}}, {96, {103, 106}},
                           {97, {104, 106}}, {98, {105, 107}}, {99, {105, 107}}, {100, {105, 107}}};
  const PixelSet lit = s.t.Lit();
  EXPECT_EQ(ExtentsOf(lit), rows) << s.Calls();
  EXPECT_TRUE(RowsAreSolid(lit)) << s.Calls();
  // The current position is the right end of the last row drawn.
  EXPECT_EQ(s.Position(), std::make_pair(107, 100)) << s.Calls();
}

TEST(ThickArc, NothingDrawnLeavesThePositionAlone) {
  const std::vector<int> cases[] = {
      {100, 100, 110, 100, 90, 100, 5, 3},                                            // rays on opposite sides
      {100, 100, 90, 105, 110, 95, 5, 3},      {100, 100, 110, 100, 100, 90, 0, 3},   // no inner radius
      {100, 100, 110, 100, 100, 90, -4, 9},    {100, 100, 110, 100, 100, 90, 5, -3},  // negative width
      {100, 100, 110, 100, 100, 90, 32767, 3},                                        // the outer radius would wrap
  };
  for (const auto& c : cases) {
    AreaScreen s;
    s.Draw("MoveTo", {7, 8});
    s.Draw("DrawThickArc", {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
    EXPECT_TRUE(s.t.Lit().empty()) << s.Calls();
    EXPECT_EQ(s.Position(), std::make_pair(7, 8)) << s.Calls();
  }
}

// Two vertical rays: their order picks the half, and the end corners sit at
// x offset +-1.
TEST(ThickArc, HalfRings) {
  AreaScreen right;
  right.Draw("DrawThickArc", {300, 300, 300, 290, 300, 310, 20, 5});
  EXPECT_EQ(Ring(right, {300, 300, 300, 290, 300, 310, 20, 5}).a1.x, 1);
  EXPECT_EQ(Ring(right, {300, 300, 300, 290, 300, 310, 20, 5}).b2.x, 1);
  const PixelSet lit = right.t.Lit();
  const RowExtents rows = ExtentsOf(lit);
  EXPECT_EQ(rows.begin()->first, 276) << right.Calls();
  EXPECT_EQ(rows.rbegin()->first, 324) << right.Calls();
  EXPECT_EQ(rows.at(300), std::make_pair(320, 324)) << right.Calls();
  EXPECT_EQ(rows.at(276).first, 301) << right.Calls();
  for (const auto& [x, y] : lit) ASSERT_GE(x, 301) << right.Calls();

  AreaScreen left;
  left.Draw("DrawThickArc", {300, 300, 300, 310, 300, 290, 20, 5});
  EXPECT_EQ(Ring(left, {300, 300, 300, 310, 300, 290, 20, 5}).a1.x, -1);
  EXPECT_EQ(left.t.Lit(), Mirrored(lit, 300)) << left.Calls();
}

TEST(ThickArc, EvenWidthIsDrawnOneWider) {
  AreaScreen even;
  even.Draw("DrawThickArc", {300, 300, 340, 310, 310, 260, 30, 4});
  EXPECT_EQ(Ring(even, {300, 300, 340, 310, 310, 260, 30, 4}).R, 34);
  AreaScreen odd;
  odd.Draw("DrawThickArc", {300, 300, 340, 310, 310, 260, 30, 5});
  EXPECT_EQ(even.t.Lit(), odd.t.Lit()) << even.Calls();
}

// A ray point on the centre is a direction of length 1 and y component 0.
TEST(ThickArc, RayPointOnTheCentre) {
  AreaScreen s;
  s.Draw("DrawThickArc", {300, 300, 300, 300, 280, 290, 10, 5});
  const ThickArc a = Ring(s, {300, 300, 300, 300, 280, 290, 10, 5});
  EXPECT_EQ(a.side, ArcSide::Left);
  EXPECT_EQ(a.len1, 1);
  EXPECT_EQ(std::make_pair(int{a.a1.x}, int{a.a1.y}), std::make_pair(-10, 0));
  EXPECT_EQ(std::make_pair(int{a.b1.x}, int{a.b1.y}), std::make_pair(-14, 0));
  EXPECT_FALSE(s.t.Lit().empty()) << s.Calls();
}

// Rows end at lastRow: the clip window's last row, or the world row that
// lands on the screen's bottom row.
TEST(ThickArc, RowsStopAtLastRow) {
  AreaScreen clipped;
  clipped.Draw("SetClipWindow", {0, 0, 1023, 303});
  clipped.Draw("DrawThickArc", {300, 300, 340, 300, 300, 340, 20, 9});
  const RowExtents rows = ExtentsOf(clipped.t.Lit());
  EXPECT_EQ(rows.rbegin()->first, 303) << clipped.Calls();
  EXPECT_EQ(clipped.Position().second, 303) << clipped.Calls();

  // An origin that puts the window's lower part below the screen.
  AreaScreen low;
  low.Draw("SetOrigin", {0, 700});
  low.Draw("DrawThickArc", {100, 60, 110, 60, 100, 70, 5, 5});
  const RowExtents lowRows = ExtentsOf(low.t.Lit());
  ASSERT_FALSE(lowRows.empty()) << low.Calls();
  EXPECT_GE(lowRows.begin()->first, 760) << low.Calls();
  EXPECT_EQ(lowRows.rbegin()->first, 767) << low.Calls();
  EXPECT_EQ(low.Position().second, 67) << low.Calls();
}

TEST(ThickArc, NoScratchBufferDrawsNothing) {
  AreaScreen s;
  s.Draw("FreeTables", {});
  s.Draw("DrawThickArc", {100, 100, 110, 100, 100, 90, 5, 3});
  EXPECT_TRUE(s.t.Lit().empty()) << s.Calls();
}

}  // namespace
}  // namespace svga::test
