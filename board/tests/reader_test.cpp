// Hand-made Gerber files read and drawn: draws with obround and polygon
// apertures sweep the aperture, the image and axis transforms land where
// the file puts them, and regions fill as the peer fills them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/tests/board_fixture.h"
#include "tests/test_files.h"

namespace svga1024::board {
namespace {

using test::Mask;

constexpr const char* kHeader = "%FSLAX23Y23*%\n%MOIN*%\n";

// Distance from p to the segment [a, b].
double SegmentDistance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Whether the segments [p, q] and [a, b] cross or touch.
bool SegmentsMeet(Point p, Point q, Point a, Point b) {
  auto side = [](Point o, Point u, Point w) { return (u.x - o.x) * (w.y - o.y) - (u.y - o.y) * (w.x - o.x); };
  const double d1 = side(a, b, p), d2 = side(a, b, q), d3 = side(p, q, a), d4 = side(p, q, b);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

// The distance between two segments.
double SegmentsDistance(Point p, Point q, Point a, Point b) {
  if (SegmentsMeet(p, q, a, b)) return 0;
  return std::min({SegmentDistance(p, a, b), SegmentDistance(q, a, b), SegmentDistance(a, p, q),
                   SegmentDistance(b, p, q)});
}

// A point lies in the sweep of aperture A from a to b when the segment
// p - a .. p - b (the aperture's centre positions seen from p) meets A.
// For an obround (its core segment widened by r) that is a distance test;
// for a convex polygon, the segment clipped by each edge's half-plane.
bool InObroundSweep(Point p, Point a, Point b, double w, double h) {
  const double r = std::min(w, h) / 2, s = std::fabs(w - h) / 2;
  const Point c0 = w > h ? Point{-s, 0} : Point{0, -s}, c1 = w > h ? Point{s, 0} : Point{0, s};
  return SegmentsDistance({p.x - a.x, p.y - a.y}, {p.x - b.x, p.y - b.y}, c0, c1) <= r;
}

bool InPolygonSweep(Point p, Point a, Point b, const std::vector<Point>& ccw) {
  const Point s{p.x - a.x, p.y - a.y}, e{p.x - b.x, p.y - b.y};
  double t0 = 0, t1 = 1;
  for (size_t i = 0; i < ccw.size(); ++i) {
    const Point u = ccw[i], w = ccw[(i + 1) % ccw.size()];
    // Inside is left of u -> w: f(t) = f0 + t (f1 - f0) >= 0.
    auto f = [&](Point q) { return (w.x - u.x) * (q.y - u.y) - (w.y - u.y) * (q.x - u.x); };
    const double f0 = f(s), f1 = f(e);
    if (f0 < 0 && f1 < 0) return false;
    if (f0 < 0) t0 = std::max(t0, f0 / (f0 - f1));
    if (f1 < 0) t1 = std::min(t1, f0 / (f0 - f1));
  }
  return t0 <= t1;
}

TEST(ReaderTest, ObroundAndPolygonDrawsSweepTheAperture) {
  struct Case {
    const char* what;
    const char* aperture;  // the %ADD10 definition
    Point a, b;            // mils
  };
  const Case cases[] = {
      {"wide obround along its length", "O,0.060X0.020", {-300, -100}, {100, -100}},
      {"wide obround across", "O,0.060X0.020", {-200, -250}, {-200, 50}},
      {"tall obround along its length", "O,0.020X0.060", {150, -250}, {150, 100}},
      {"obround on a slant", "O,0.060X0.020", {-350, 100}, {50, 300}},
      {"tall obround on a slant", "O,0.020X0.070", {100, -300}, {400, 250}},
      {"obround standing still", "O,0.060X0.020", {300, 300}, {300, 300}},
      {"hexagon on a slant", "P,0.060X6", {-400, -300}, {0, 0}},
      {"turned square across", "P,0.050X4X45", {100, 200}, {400, 200}},
      {"triangle upwards", "P,0.080X3X30", {-100, -350}, {-100, 350}},
  };
  const svga::test::ScratchFolder dir("svga_board_reader_");
  for (const Case& c : cases) {
    const std::string path = dir.File("sweep.gbr");
    char line[200];
    std::snprintf(line, sizeof line, "%%ADD10%s*%%\nD10*\nX%.0fY%.0fD02*\nG01X%.0fY%.0fD01*\nM02*\n", c.aperture, c.a.x,
                  c.a.y, c.b.x, c.b.y);
    test::WriteFile(path, std::string(kHeader) + line);
    const ReadResult read = ReadLayer(path);
    ASSERT_TRUE(read.ok) << c.what << ": " << read.error;
    EXPECT_TRUE(read.layer.approximated.empty()) << c.what << ": " << read.layer.approximated[0].first;

    double w = 0, h = 0, d = 0, rot = 0;
    int sides = 0;
    const bool obround = c.aperture[0] == 'O';
    if (obround)
      std::sscanf(c.aperture, "O,%lfX%lf", &w, &h);
    else if (std::sscanf(c.aperture, "P,%lfX%dX%lf", &d, &sides, &rot) < 2)
      FAIL() << c.what;
    std::vector<Point> polygon;
    for (int i = 0; i < sides; ++i) {
      const double t = (rot + 360.0 * i / sides) * kPi / 180;
      polygon.push_back({d * 500 * std::cos(t), d * 500 * std::sin(t)});
    }
    for (int scale : {1, 3}) {
      const View v{-512 * scale, -384 * scale, scale};
      const Mask got = test::PlaneOf(test::Render({read.layer}, v), 1);
      const Mask want = test::Sampled(v, [&](double x, double y) {
        return obround ? InObroundSweep({x, y}, c.a, c.b, w * 1000, h * 1000) : InPolygonSweep({x, y}, c.a, c.b, polygon);
      });
      std::string where;
      EXPECT_EQ(test::Unmatched(got, want, &where), 0)
          << c.what << " at " << scale << " mil/px: " << test::Count(got) << " drawn, " << test::Count(want)
          << " in the sweep;" << where;
    }
  }
}

}  // namespace
}  // namespace svga1024::board
