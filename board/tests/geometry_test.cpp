// Shapes under the image transforms: each shape's image, drawn, holds the
// pixels whose centres map back into the original shape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/tests/board_fixture.h"

namespace svga1024::board {
namespace {

// Non-zero winding of the area's contours around q.
bool InsideArea(const Area& area, Point q) {
  int winding = 0;
  for (const auto& c : area.contours)
    for (size_t i = 0, n = c.size(); i < n; ++i) {
      const Point p = c[i], r = c[(i + 1) % n];
      const double side = (r.x - p.x) * (q.y - p.y) - (q.x - p.x) * (r.y - p.y);
      if (p.y <= q.y && r.y > q.y && side > 0) ++winding;
      if (p.y > q.y && r.y <= q.y && side < 0) --winding;
    }
  return winding != 0;
}

Point Inverse(const Affine& m, Point p) {
  const double det = m.xx * m.yy - m.xy * m.yx;
  const double x = p.x - m.dx, y = p.y - m.dy;
  return {(m.yy * x - m.xy * y) / det, (-m.yx * x + m.xx * y) / det};
}

TEST(GeometryTest, TransformedShapesHoldThePixelsThatMapBackIntoThem) {
  struct ShapeCase {
    const char* what;
    Shape shape;
    // The entry's rings have an odd width: one edge of a ring may lie a unit
    // inside the pad's, and an arc's width is rounded up to odd.
    int slack;
  };
  const ShapeCase shapes[] = {
      {"trace", RoundTrace{{-150, -60}, {180, 90}, 31}, 0},
      {"disc", Disc{{90, -40}, 81}, 0},
      {"box", Box{{-160, -90}, {-40, 10}}, 0},
      {"wide obround", Obround{{40, 120}, 150, 50}, 0},
      {"arc", Arc{{20, -30}, 140, 20, 110, 21}, 16},
      {"ring", Ring{{-80, 60}, 120, 70}, 40},
      {"triangle", Area{{{{-200, -150}, {-20, -170}, {-90, -20}}}}, 0},
  };
  struct MapCase {
    const char* what;
    Affine m;
  };
  const MapCase maps[] = {
      {"mirror in x", {-1, 0, 0, 1, 0, 0}},
      {"mirror in y, moved", {1, 0, 0, -1, 30, -20}},
      {"quarter turn", RotationOf(90)},
      {"axes swapped", {0, 1, 1, 0, 0, 0}},
      {"three quarter turn after a mirror", RotationOf(270).After({-1, 0, 0, 1, 0, 0})},
      {"one and a half times", {1.5, 0, 0, 1.5, -10, 5}},
      {"turned 30 degrees", RotationOf(30)},
      {"scaled unequally", {1.5, 0, 0, 0.6, 0, 0}},
  };
  const View v{-512, -384, 1};
  for (const ShapeCase& s : shapes) {
    const Area outline = ToArea(s.shape);
    for (const MapCase& m : maps) {
      const Layer layer = Layer::Of({{Transform(s.shape, m.m)}});
      const test::Mask got = test::PlaneOf(test::Render({layer}, v), 1);
      // Only pixels near the image's extent need the winding test.
      Extent e;
      for (const auto& c : outline.contours)
        for (Point p : c) {
          const Point q = Apply(m.m, p);
          e.Add(q.x, q.y);
        }
      const test::Mask want = test::Sampled(v, [&](double x, double y) {
        return x >= e.xMin - 1 && x <= e.xMax + 1 && y >= e.yMin - 1 && y <= e.yMax + 1 &&
               InsideArea(outline, Inverse(m.m, {x, y}));
      });
      std::string where;
      EXPECT_LE(test::Unmatched(got, want, &where), s.slack) << s.what << ", " << m.what << ": " << test::Count(got)
                                                             << " drawn, " << test::Count(want) << " wanted;" << where;
    }
  }
}

// The contour of a circle takes its cosines and sines from tables kept per
// point count; every point must be the one computed from its own angle,
// to the bit, whatever order the sizes come in (the tables are replaced as
// other counts come and go).
TEST(GeometryTest, CircleContoursEqualTheirPointsComputedOneByOne) {
  auto direct = [](Point c, double radius) {
    std::vector<Point> out;
    const int n = CircleSegments(radius);
    for (int i = 0; i < n; ++i) {
      const double a = 2 * kPi * i / n;
      out.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
    }
    return out;
  };
  const std::vector<double> radii = {0,       -1,  1e-9, 0.05, 0.5,          3,        7.5, 12.5, 40,
                                     123.456, 999, 5e4,  1e9,  std::nan(""), INFINITY, 3,   0.5,  7.5};
  const std::vector<Point> centres = {{0, 0}, {-32767, 32767}, {1234.5678, -0.001}};
  for (int round = 0; round < 2; ++round)
    for (double r : radii)
      for (Point c : centres) {
        const std::vector<Point> want = direct(c, r), got = CircleContour(c, r);
        ASSERT_EQ(got.size(), want.size()) << r;
        for (size_t i = 0; i < want.size(); ++i) {
          // Bit for bit: the same doubles (NaN compared as NaN).
          ASSERT_EQ(std::memcmp(&got[i], &want[i], sizeof(Point)), 0) << "radius " << r << ", point " << i;
        }
      }
}

TEST(GeometryTest, QuarterTurnsAreExact) {
  for (int q = -4; q <= 8; ++q) {
    const Affine m = RotationOf(90.0 * q + 1e-12);
    const Point p = Apply(m, {3, 5});
    const Point want[4] = {{3, 5}, {-5, 3}, {-3, -5}, {5, -3}};
    EXPECT_EQ(p.x, want[((q % 4) + 4) % 4].x) << q;
    EXPECT_EQ(p.y, want[((q % 4) + 4) % 4].y) << q;
  }
}

}  // namespace
}  // namespace svga1024::board
