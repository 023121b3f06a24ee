#include "area_fixture.h"

namespace svga::test {
namespace {

PixelSet DiscAt(int cx, int cy, int r) {
  AreaScreen s;
  s.Draw("DrawOval", {cx, cy, r, r, 1});
  return s.LitIn(cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1);
}

TEST(Trace, WidthIsForcedOdd) {
  const struct {
    int width, top, bottom;
  } cases[] = {{0, 200, 200}, {1, 200, 200}, {2, 199, 201}, {4, 198, 202}, {5, 198, 202}};
  for (const auto& c : cases) {
    AreaScreen s;
    s.Draw("DrawTrace", {100, 200, 140, 200, c.width, 1});
    EXPECT_EQ(s.t.Lit(), RectPixels(100, c.top, 140, c.bottom)) << s.Calls();
  }
}

TEST(Trace, AxisParallelBodiesAreRectanglesWithDiscsOnTheEnds) {
  const PixelSet flat = RectPixels(10, 18, 30, 22);
  const PixelSet round = Union(flat, Union(DiscAt(30, 20, 2), DiscAt(10, 20, 2)));
  const PixelSet tall = RectPixels(18, 10, 22, 30);
  const struct {
    std::initializer_list<Arg> args;
    PixelSet pixels;
    Pixel end;
  } cases[] = {
      {{10, 20, 30, 20, 5, 1}, flat, {30, 20}},
      {{30, 20, 10, 20, 5, 1}, flat, {10, 20}},
      {{10, 20, 30, 20, 5, 0x0101}, flat, {30, 20}},  // only the low byte counts
      {{10, 20, 30, 20, 5, 2}, round, {30, 20}},
      {{10, 20, 30, 20, 5, 0x0302}, round, {30, 20}},
      {{20, 10, 20, 30, 5, 1}, tall, {20, 30}},
      {{20, 30, 20, 10, 5, 1}, tall, {20, 10}},
      {{20, 10, 20, 30, 5, 2}, Union(tall, Union(DiscAt(20, 30, 2), DiscAt(20, 10, 2))), {20, 30}},
      {{10, 20, 30, 20, 3, 2}, RectPixels(10, 19, 30, 21), {30, 20}},  // no discs below width 5
  };
  for (const auto& c : cases) {
    AreaScreen s;
    s.Draw("DrawTrace", c.args);
    EXPECT_EQ(s.t.Lit(), c.pixels) << s.Calls();
    EXPECT_EQ(s.Position(), c.end) << s.Calls();
  }
}

TEST(Trace, ZeroLengthTraceIsABarPlusOneDiscDrawnTwice) {
  AreaScreen flat;
  flat.Draw("DrawTrace", {50, 60, 50, 60, 7, 1});
  EXPECT_EQ(flat.t.Lit(), RectPixels(50, 57, 50, 63)) << flat.Calls();

  AreaScreen round;
  round.Draw("DrawTrace", {50, 60, 50, 60, 7, 2});
  EXPECT_EQ(round.t.Lit(), Union(RectPixels(50, 57, 50, 63), DiscAt(50, 60, 3))) << round.Calls();

  // Under XOR the two discs cancel and leave the bar.
  AreaScreen x;
  x.Draw("SetXorMode", {});
  x.Draw("DrawTrace", {50, 60, 50, 60, 7, 2});
  EXPECT_EQ(x.t.Lit(), RectPixels(50, 57, 50, 63)) << x.Calls();
  EXPECT_EQ(x.Position(), std::make_pair(50, 60)) << x.Calls();
}

// A 45-degree body: the diagonals at offsets -2k to 2k across the row, k
// from the width, without holes; the ends are the rows of the outer lines.
TEST(Trace, FortyFiveDegreeBodiesAreSolidBands) {
  const struct {
    int x0, y0, x1, y1;
  } directions[] = {{200, 200, 260, 260}, {260, 260, 200, 200}, {260, 200, 200, 260}, {200, 260, 260, 200}};
  const struct { int width, k; } widths[] = {{1, 0}, {3, 1}, {9, 3}, {21, 7}};
  for (const auto& dir : directions)
    for (const auto& w : widths) {
      AreaScreen s;
      s.Draw("DrawTrace", {dir.x0, dir.y0, dir.x1, dir.y1, w.width, 1});
      const PixelSet lit = s.t.Lit();
      EXPECT_TRUE(RowsAreSolid(lit)) << s.Calls();
      const RowExtents rows = ExtentsOf(lit);
      const bool falling = (dir.x1 - dir.x0) * (dir.y1 - dir.y0) > 0;
      for (int y = 215; y <= 245; ++y) {
        const int centre = falling ? y : 460 - y;
        ASSERT_TRUE(rows.count(y)) << s.Calls();
        EXPECT_EQ(rows.at(y), std::make_pair(centre - 2 * w.k, centre + 2 * w.k)) << "row " << y << ": " << s.Calls();
      }
      EXPECT_EQ(s.Position(), std::make_pair(dir.x1, dir.y1)) << s.Calls();
    }
}

// The worked general diagonal, with the table in the ScratchBuffer: world
// row clipYMin + i is entry i, left then right.
TEST(Trace, GeneralDiagonalCornersAndRowSpans) {
  AreaScreen s;
  s.Draw("SetClipWindow", {-100, -100, 923, 667});
  const FarPtr scratch = s.t.Drv().display.ScratchBuffer;
  for (uint16_t off = 0; off < 0x4000; ++off) s.t.Pc().bus.Write8(scratch.seg, off, 0xEE);
  s.Draw("DrawTrace", {0, 0, 10, 5, 5, 1});

  const TraceBody a = MakeTraceBody(0, 0, 10, 5, 5);
  EXPECT_EQ(a.length, 11);
  EXPECT_EQ(a.ox, 1);
  EXPECT_EQ(a.oy, -2);
  const std::pair<int, int> corners[] = {{a.P1.x, a.P1.y}, {a.P2.x, a.P2.y}, {a.P3.x, a.P3.y}, {a.P4.x, a.P4.y}};
  const std::pair<int, int> expectedCorners[] = {{1, -2}, {-1, 2}, {11, 3}, {9, 7}};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(corners[i], expectedCorners[i]) << "P" << i + 1;

  const std::map<int, std::pair<int, int>> spans = {{-2, {1, 2}},  {-1, {1, 4}}, {0, {0, 6}},  {1, {0, 8}},
                                                    {2, {-1, 10}}, {3, {1, 11}}, {4, {3, 11}}, {5, {5, 10}},
                                                    {6, {7, 10}},  {7, {9, 9}}};
  for (int i = 0; i < 768; ++i) {
    const int row = -100 + i;
    const auto left = static_cast<int16_t>(s.t.Word(scratch, static_cast<uint16_t>(4 * i)));
    const auto right = static_cast<int16_t>(s.t.Word(scratch, static_cast<uint16_t>(4 * i + 2)));
    const auto expected = spans.count(row) ? spans.at(row) : std::make_pair(925, -102);
    ASSERT_EQ(std::make_pair(int{left}, int{right}), expected) << "row " << row << ": " << s.Calls();
  }
  EXPECT_EQ(s.t.Word(scratch, 4 * 768), 0xEEEE) << "the table ends at lastRow";

  // The pixels are the spans, moved by the window's corner.
  RowExtents drawn;
  for (const auto& [row, span] : spans) drawn[row + 100] = {span.first + 100, span.second + 100};
  const PixelSet lit = s.t.Lit();
  EXPECT_EQ(ExtentsOf(lit), drawn) << s.Calls();
  EXPECT_TRUE(RowsAreSolid(lit)) << s.Calls();
  EXPECT_EQ(s.Position(), std::make_pair(10, 5)) << s.Calls();
}

TEST(Trace, OutlineIsTheFourSidesWithoutEnds) {
  AreaScreen lines;
  lines.Draw("SetClipWindow", {-100, -100, 923, 667});
  lines.Draw("DrawLine", {1, -2, -1, 2});
  lines.Draw("DrawLine", {1, -2, 11, 3});
  lines.Draw("DrawLine", {9, 7, -1, 2});
  lines.Draw("DrawLine", {9, 7, 11, 3});
  for (int style : {0, 0x0200}) {
    AreaScreen s;
    s.Draw("SetClipWindow", {-100, -100, 923, 667});
    s.Draw("DrawTrace", {0, 0, 10, 5, 5, style});
    EXPECT_EQ(s.t.Lit(), lines.t.Lit()) << s.Calls();
    EXPECT_EQ(s.Position(), std::make_pair(10, 5)) << s.Calls();
  }
}

// The reject looks at the body's corners alone: a diagonal just outside is
// skipped entirely, also when its round end would reach into the window.
TEST(Trace, DiagonalJustOutsideTheWindowIsSkipped) {
  const struct {
    std::initializer_list<Arg> args;
    bool drawn;
  } cases[] = {
      {{60, 150, 90, 165, 21, 2}, false},  // corners end at x 94, the disc reaches 100
      {{66, 150, 96, 165, 21, 2}, true},   // corners reach x 100
      {{150, 60, 165, 90, 21, 2}, false},  // above
      {{150, 66, 165, 96, 21, 2}, true},  {{60, 60, 90, 90, 21, 2}, false},  // 45 degrees, k 7: corners end at x 97
      {{63, 63, 93, 93, 21, 2}, true},                                       // corner (100, 86)
  };
  for (const auto& c : cases) {
    AreaScreen s;
    s.Draw("SetClipWindow", {100, 100, 200, 200});
    s.Draw("DrawTrace", c.args);
    EXPECT_EQ(!s.t.Lit().empty(), c.drawn) << s.Calls();
  }
}

TEST(Trace, RelativeTraceMovesThePositionByItsOffset) {
  for (int style : {0, 1, 2}) {
    AreaScreen absolute;
    absolute.Draw("DrawTrace", {100, 100, 130, 112, 7, style});
    AreaScreen relative;
    relative.Draw("MoveTo", {100, 100});
    relative.Draw("DrawTraceRel", {30, 12, 7, style});
    EXPECT_EQ(relative.t.Lit(), absolute.t.Lit()) << relative.Calls();
    EXPECT_EQ(relative.Position(), std::make_pair(130, 112)) << relative.Calls();
  }
}

// A window at the end of the world range: the lastRow sum and the table's
// starting values would wrap in 16 bits; only the trace is drawn.
TEST(Trace, WindowAtTheEndOfTheWorldRange) {
  AreaScreen s;
  s.Draw("SetClipWindow", {32000, 32100, 32767, 32767});
  s.Draw("DrawTrace", {32200, 32200, 32300, 32250, 5, 1});
  const PixelSet lit = s.t.Lit();
  ASSERT_FALSE(lit.empty()) << s.Calls();
  for (const auto& [x, y] : lit) {
    ASSERT_GE(x, 197) << s.Calls();
    ASSERT_LE(x, 303) << s.Calls();
    ASSERT_GE(y, 97) << s.Calls();
    ASSERT_LE(y, 153) << s.Calls();
  }
  EXPECT_TRUE(RowsAreSolid(lit)) << s.Calls();
}

// The scan fill keeps to the clip window on all four sides.
TEST(Trace, ScanFillIsCutAtTheClipWindow) {
  AreaScreen s;
  s.Draw("SetClipWindow", {100, 100, 200, 200});
  s.Draw("DrawTrace", {50, 120, 250, 180, 15, 2});
  const PixelSet lit = s.t.Lit();
  ASSERT_FALSE(lit.empty());
  // The window lands on device (0, 0)-(100, 100).
  for (const auto& [x, y] : lit) ASSERT_TRUE(x >= 0 && x <= 100 && y >= 0 && y <= 100) << s.Calls();
  // Cut at the window's sides, the rows still reach them.
  EXPECT_TRUE(lit.count({0, 35}) && lit.count({100, 65})) << s.Calls();
}

// At scale 2 the scan fill maps every world row through the scale and
// draws each device row once, also in the lower part of the window.
TEST(Trace, ScanFillAtScaleTwo) {
  AreaScreen s;
  s.t.OpenFullScreen(2);
  s.Draw("SetClipWindow", {0, 0, 2047, 1535});
  s.Draw("SetScale", {2});
  s.Draw("SetXorMode", {});
  s.Draw("DrawTrace", {400, 1200, 800, 1400, 21, 1});
  const PixelSet lit = s.t.Lit();
  ASSERT_FALSE(lit.empty()) << s.Calls();
  EXPECT_TRUE(RowsAreSolid(lit)) << "every pixel covered once: " << s.Calls();
  const RowExtents rows = ExtentsOf(lit);
  EXPECT_GE(rows.begin()->first, 594) << s.Calls();
  EXPECT_LE(rows.rbegin()->first, 706) << s.Calls();
  // World row 1300 has its centre at x 600; its device row merges two world
  // rows.
  const auto [left, right] = rows.at(650);
  EXPECT_TRUE(left >= 287 && left <= 290 && right >= 310 && right <= 313) << left << ".." << right << ": " << s.Calls();
}

// Without a ScratchBuffer a general diagonal has no body; the rest is drawn.
TEST(Trace, NoScratchBufferDrawsNoScanFill) {
  AreaScreen s;
  s.Draw("FreeTables", {});
  s.Draw("DrawTrace", {100, 100, 200, 150, 9, 2});
  EXPECT_EQ(s.t.Lit(), Union(DiscAt(200, 150, 4), DiscAt(100, 100, 4))) << s.Calls();
  EXPECT_EQ(s.Position(), std::make_pair(200, 150)) << s.Calls();
}

// A diagonal whose length exceeds 16 bits keeps its width: about
// w L / |dy| across a row.
TEST(Trace, LongDiagonalKeepsItsWidth) {
  AreaScreen s;
  s.Draw("DrawTrace", {512 - 15000, 384 - 14000, 512 + 15000, 384 + 14000, 21, 1});
  const PixelSet lit = s.t.Lit();
  EXPECT_TRUE(RowsAreSolid(lit)) << s.Calls();
  const auto [left, right] = ExtentsOf(lit).at(384);
  EXPECT_TRUE(left >= 495 && left <= 498 && right >= 526 && right <= 529) << left << ".." << right << ": " << s.Calls();
}

// With the window's top above the screen, the rows there are dropped and
// the rest are drawn as with the window on the screen.
TEST(Trace, RowsAboveTheScreenAreDropped) {
  AreaScreen onScreen;
  onScreen.Draw("DrawTrace", {100, 60, 300, 140, 15, 1});
  AreaScreen above;
  above.Draw("SetOrigin", {0, -100});
  above.Draw("SetClipWindow", {0, 0, 1023, 867});
  above.Draw("DrawTrace", {100, 60, 300, 140, 15, 1});
  PixelSet expected;
  for (const auto& [x, y] : onScreen.t.Lit())
    if (y >= 100) expected.insert({x, y - 100});
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(above.t.Lit(), expected) << above.Calls();
}

// A window whose top lies 4,000 rows above the screen would need more than
// the ScratchBuffer's 4,096 entries; only the 768 rows on the screen are
// kept, from the buffer's first byte.
TEST(Trace, TableKeepsOnlyTheScreenRows) {
  AreaScreen s;
  s.Draw("SetOrigin", {0, -4000});
  s.Draw("SetClipWindow", {0, 0, 1023, 4767});
  const FarPtr scratch = s.t.Drv().display.ScratchBuffer;
  for (uint16_t off = 0; off < 0x4000; ++off) s.t.Pc().bus.Write8(scratch.seg, off, 0xEE);
  s.Draw("DrawTrace", {100, 3950, 300, 4100, 15, 1});
  for (uint16_t off = 4 * 768; off < 0x4000; ++off) ASSERT_EQ(s.t.Byte(scratch, off), 0xEE) << off;
  // World row 4000 is device row 0 and the table's first entry.
  const PixelSet lit = s.t.Lit();
  ASSERT_FALSE(lit.empty()) << s.Calls();
  const RowExtents rows = ExtentsOf(lit);
  EXPECT_EQ(rows.begin()->first, 0) << s.Calls();
  EXPECT_GE(rows.rbegin()->first, 100) << s.Calls();
  EXPECT_EQ(static_cast<int16_t>(s.t.Word(scratch, 0)), rows.at(0).first) << s.Calls();
}

}  // namespace
}  // namespace svga::test
