// Host-side scan conversion: pixel-centre sampling, the non-zero rule, and
// rectangles that cover every pixel once.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "board/geometry.h"
#include "board/scan.h"

namespace svga1024::board {
namespace {

using PixelSet = std::set<std::pair<int, int>>;  // (column, row)

PixelSet Pixels(const std::vector<SpanRect>& rects, int* overlaps = nullptr) {
  PixelSet out;
  for (const SpanRect& r : rects)
    for (int y = r.r0; y <= r.r1; ++y)
      for (int x = r.c0; x <= r.c1; ++x)
        if (!out.insert({x, y}).second && overlaps) ++*overlaps;
  return out;
}

// The pixels whose centres lie inside, by brute force over a small window.
template <typename Inside>
PixelSet Sampled(const View& v, Inside inside, int c0, int c1, int r0, int r1) {
  PixelSet out;
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) {
      const double x = v.x0 + (c + 0.5) * v.scale;
      const double y = v.y0 + (kScreenRows - 1 - r + 0.5) * v.scale;
      if (inside(x, y)) out.insert({c, r});
    }
  return out;
}

TEST(ScanTest, BoxCoversThePixelsWhoseCentresItHolds) {
  const View v{0, 0, 2};
  // x from 3 to 9 mil: centres at 1, 3, 5, 7, 9 -> columns 1 to 4 (9 is on
  // the edge and in); y from 0 to 4: the two bottom rows.
  const SpanRect r = ScanBox({3, 0}, {9, 4}, v);
  EXPECT_EQ(r.c0, 1);
  EXPECT_EQ(r.c1, 4);
  EXPECT_EQ(r.r0, kScreenRows - 2);
  EXPECT_EQ(r.r1, kScreenRows - 1);
  const SpanRect none = ScanBox({3.2, 0}, {3.8, 10}, v);
  EXPECT_GT(none.c0, none.c1) << "a box between two centres covers no column";
}

TEST(ScanTest, DiscMatchesCentreSampling) {
  const View v{-100, -100, 3};
  const Area disc = ToArea(Disc{{10.3, -7.9}, 61});
  const PixelSet want = Sampled(
      v, [](double x, double y) { return (x - 10.3) * (x - 10.3) + (y + 7.9) * (y + 7.9) < 30.5 * 30.5; }, 0, 80,
      kScreenRows - 80, kScreenRows - 1);
  int overlaps = 0;
  const PixelSet got = Pixels(ScanArea(disc, v), &overlaps);
  EXPECT_EQ(overlaps, 0);
  // The polygon lies within a tenth of a mil of the circle: at most a pixel
  // whose centre lies that close to the edge may differ.
  int differ = 0;
  for (const auto& p : want) differ += got.count(p) == 0;
  for (const auto& p : got) differ += want.count(p) == 0;
  EXPECT_LE(differ, 2) << "of " << want.size();
}

TEST(ScanTest, HolesAndOverlapsUnderTheNonZeroRule) {
  const View v{0, 0, 1};
  Area ring = ToArea(Ring{{50, 50}, 60, 30});
  Area box = ToArea(Box{{45, 45}, {55, 90}});  // crosses the hole and the ring
  const PixelSet both = Pixels(ScanAreas({&ring, &box}, v));
  const int row50 = kScreenRows - 1 - 50;
  EXPECT_EQ(Pixels(ScanArea(ring, v)).count({50, row50}), 0u) << "the hole is empty";
  EXPECT_EQ(both.count({50, row50}), 1u) << "the box fills the hole in the union";
  EXPECT_EQ(both.count({35, row50}), 0u) << "hole pixels outside the box stay empty";
  EXPECT_EQ(both.count({25, row50}), 1u) << "the ring itself";
  int overlaps = 0;
  Pixels(ScanAreas({&ring, &box}, v), &overlaps);
  EXPECT_EQ(overlaps, 0) << "the union's rectangles cover each pixel once";
}

TEST(ScanTest, EvenOddAreasKeepTheirRuleInAUnion) {
  const View v{0, 0, 1};
  // A square run round twice: empty under the even-odd rule, full under
  // the non-zero one.
  Area twice{{{{10, 10}, {60, 10}, {60, 60}, {10, 60}, {10, 10}, {60, 10}, {60, 60}, {10, 60}}}, true};
  EXPECT_TRUE(ScanArea(twice, v).empty());
  twice.evenOdd = false;
  EXPECT_EQ(Pixels(ScanArea(twice, v)).size(), 50u * 50u);
  twice.evenOdd = true;
  const Area box = ToArea(Box{{40, 20}, {80, 30}});
  int overlaps = 0;
  const PixelSet both = Pixels(ScanAreas({&twice, &box}, v), &overlaps);
  EXPECT_EQ(both, Pixels(ScanArea(box, v))) << "the union is the box alone";
  EXPECT_EQ(overlaps, 0);
}

TEST(ScanTest, RowsOfEqualRunsJoin) {
  const View v{0, 0, 1};
  const Area box = ToArea(Box{{10, 10}, {20, 30}});
  const std::vector<SpanRect> rects = ScanArea(box, v);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].r1 - rects[0].r0 + 1, 20);
  EXPECT_EQ(rects[0].c1 - rects[0].c0 + 1, 10);
}

// Rows of runs into rectangles: only an equal run of the row just before
// carries a rectangle on; touching runs stay apart; the rectangles come by
// first row, then first column.
TEST(ScanTest, RowRectsJoinOnlyEqualRunsOfNeighbouringRows) {
  using Rect = std::array<int, 4>;  // r0, r1, c0, c1
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::vector<ColumnRun>>> rows;
    std::vector<Rect> rects;
  };
  const std::vector<Case> cases = {
      {"a changed run starts anew beside one that carries on",
       {{0, {{0, 3}, {6, 9}}}, {1, {{0, 3}, {6, 8}}}, {2, {{0, 3}, {6, 8}}}},
       {{0, 2, 0, 3}, {0, 0, 6, 9}, {1, 2, 6, 8}}},
      {"a row left out ends every rectangle", {{0, {{1, 2}}}, {2, {{1, 2}}}}, {{0, 0, 1, 2}, {2, 2, 1, 2}}},
      {"an empty row ends every rectangle", {{0, {{1, 2}}}, {1, {}}, {2, {{1, 2}}}}, {{0, 0, 1, 2}, {2, 2, 1, 2}}},
      {"touching runs stay apart", {{4, {{0, 2}, {3, 5}}}, {5, {{0, 2}, {3, 5}}}}, {{4, 5, 0, 2}, {4, 5, 3, 5}}},
      {"by first row, then first column", {{0, {{5, 6}}}, {1, {{0, 1}, {5, 6}}}}, {{0, 1, 5, 6}, {1, 1, 0, 1}}},
      {"a run's equal found past runs that end",
       {{0, {{0, 0}, {2, 2}, {8, 9}}}, {1, {{8, 9}}}},
       {{0, 0, 0, 0}, {0, 0, 2, 2}, {0, 1, 8, 9}}},
  };
  for (const Case& c : cases) {
    RowRects joined;
    for (const auto& [row, runs] : c.rows) joined.Add(row, runs);
    std::vector<Rect> got;
    for (const SpanRect& r : joined.Take()) got.push_back({r.r0, r.r1, r.c0, r.c1});
    EXPECT_EQ(got, c.rects) << c.name;
    EXPECT_TRUE(joined.Take().empty()) << c.name;
  }
}

TEST(ScanTest, AreasOffTheScreenAreCut) {
  const View v{0, 0, 1};
  const Area box = ToArea(Box{{-500, -500}, {2000, 5}});
  int overlaps = 0;
  const PixelSet got = Pixels(ScanArea(box, v), &overlaps);
  EXPECT_EQ(got.size(), size_t{kScreenColumns} * 5);
  EXPECT_EQ(overlaps, 0);
}

// A region given by its own vertices, in pixels of the view {0, 0, 10}
// (board y up, from the bottom edge).
Area Region(std::vector<Point> pixels) {
  Area a;
  for (Point& p : pixels) p = {p.x * 10, p.y * 10};
  a.contours.push_back(std::move(pixels));
  a.onCorners = true;
  return a;
}

TEST(ScanTest, RegionVerticesMoveToTheNearestPixelCorner) {
  const View v{0, 0, 10};
  // A band 0.3 pixel wide at 45 degrees, 10 rows high, starting at x = a:
  // it shows one pixel a row exactly when its two sides move to different
  // corners, a in (3.2, 3.5] (half-way goes to the lower corner).
  const struct {
    double a;
    size_t pixels;
  } cases[] = {{3.0, 0}, {3.2, 0}, {3.25, 10}, {3.4, 10}, {3.5, 10}, {3.55, 0}, {3.9, 0}};
  for (const auto& c : cases) {
    const double a = c.a, w = 0.3;
    const Area band = Region({{a, 2}, {a + 10, 12}, {a + 10 + w, 12}, {a + w, 2}});
    EXPECT_EQ(Pixels(ScanArea(band, v)).size(), c.pixels) << "band at x = " << a << " pixels";
  }
}

TEST(ScanTest, RegionEdgeThroughACentreTakesThePixelsItLeansOver) {
  const View v{0, 0, 10};
  // Right triangles whose 45-degree side runs through pixel centres: a
  // centre on it counts as sampled just above the centre line.
  const struct {
    std::vector<Point> corners;
    size_t pixels;
    int column, boardRow;  // a pixel whose centre lies on the slanted side
    bool in;
  } cases[] = {
      {{{2, 2}, {12, 2}, {12, 12}}, 45, 2, 2, false},
      {{{2, 2}, {2, 12}, {12, 12}}, 55, 11, 11, true},
      {{{2, 12}, {12, 12}, {12, 2}}, 55, 2, 11, true},
      {{{2, 12}, {2, 2}, {12, 2}}, 45, 11, 2, false},
  };
  for (const auto& c : cases) {
    const PixelSet got = Pixels(ScanArea(Region(c.corners), v));
    const std::pair<int, int> tie{c.column, kScreenRows - 1 - c.boardRow};
    EXPECT_EQ(got.size(), c.pixels) << "triangle " << c.corners[0].x << "," << c.corners[0].y << " ...";
    EXPECT_EQ(got.count(tie), c.in ? 1u : 0u) << "column " << c.column << ", row " << c.boardRow << " from the bottom";
  }
}

TEST(ScanTest, RegionArcPointsStayWhereTheyAre) {
  const View v{0, 0, 10};
  // Two corners on a steep line and a point of an arc 0.4 pixel beside its
  // upper end: a sliver that widens to half a pixel there and covers a few
  // centres in its upper half. Moved to a corner, the point would close the
  // sliver to nothing.
  Area sliver = Region({{1, 1}, {11, 21}, {11.4, 20.8}});
  EXPECT_EQ(Pixels(ScanArea(sliver, v)).size(), 0u);
  sliver.onArc = {{false, false, true}};
  const PixelSet got = Pixels(ScanArea(sliver, v));
  EXPECT_FALSE(got.empty());
  for (const auto& [c, r] : got) {
    const int up = kScreenRows - 1 - r;
    EXPECT_GE(up, 10) << "the sliver is too thin for a centre in its lower half";
    EXPECT_NEAR(c + 0.5, 1 + (up + 0.5) / 2, 1) << "column " << c << " lies off the sliver";
  }
}

TEST(ScanTest, RegionsFarOffOrNotANumberStaySound) {
  const View v{0, 0, 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Area a;
  a.onCorners = true;
  a.contours = {{{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}},
                {{nan, 5}, {10, nan}, {20, 20}},
                {{5, 5}, {1e18, 7}, {6, 1e18}}};
  a.onArc = {{false, true, false, true}, {true, false, true}};
  Area plain = a;
  plain.onCorners = false;
  for (const Area* area : {&a, &plain}) {
    int overlaps = 0;
    const PixelSet got = Pixels(ScanArea(*area, v), &overlaps);
    EXPECT_EQ(overlaps, 0);
    for (const auto& [c, r] : got) {
      EXPECT_TRUE(c >= 0 && c < kScreenColumns && r >= 0 && r < kScreenRows) << c << "," << r;
    }
  }
}

}  // namespace
}  // namespace svga1024::board
