// Host-side scan conversion: pixel-centre sampling, the non-zero rule, and
// rectangles that cover every pixel once.
#include <gtest/gtest.h>

#include <set>
#include <utility>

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

TEST(ScanTest, AreasOffTheScreenAreCut) {
  const View v{0, 0, 1};
  const Area box = ToArea(Box{{-500, -500}, {2000, 5}});
  int overlaps = 0;
  const PixelSet got = Pixels(ScanArea(box, v), &overlaps);
  EXPECT_EQ(got.size(), size_t{kScreenColumns} * 5);
  EXPECT_EQ(overlaps, 0);
}

}  // namespace
}  // namespace svga1024::board
