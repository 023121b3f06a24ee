// Hand-made Gerber files read and drawn: draws with obround and polygon
// apertures sweep the aperture, the image and axis transforms land where
// the file puts them, and regions fill as the peer fills them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
  return std::min(
      {SegmentDistance(p, a, b), SegmentDistance(q, a, b), SegmentDistance(a, p, q), SegmentDistance(b, p, q)});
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
    const ReadResult read = test::ReadPath(path);
    ASSERT_TRUE(read.ok) << c.what << ": " << FormatError(path, read.error);
    EXPECT_TRUE(read.layer.approximated.empty()) << c.what << ": " << read.layer.approximated[0].first;

    double w = 0, h = 0, d = 0, rot = 0;
    int sides = 0;
    const bool obround = c.aperture[0] == 'O';
    if (obround) std::sscanf(c.aperture, "O,%lfX%lf", &w, &h);
    else if (std::sscanf(c.aperture, "P,%lfX%dX%lf", &d, &sides, &rot) < 2) FAIL() << c.what;
    std::vector<Point> polygon;
    for (int i = 0; i < sides; ++i) {
      const double t = (rot + 360.0 * i / sides) * kPi / 180;
      polygon.push_back({d * 500 * std::cos(t), d * 500 * std::sin(t)});
    }
    for (int scale : {1, 3}) {
      const View v{-512 * scale, -384 * scale, scale};
      const Mask got = test::PlaneOf(test::Render({read.layer}, v), 1);
      const Mask want = test::Sampled(v, [&](double x, double y) {
        return obround ? InObroundSweep({x, y}, c.a, c.b, w * 1000, h * 1000)
                       : InPolygonSweep({x, y}, c.a, c.b, polygon);
      });
      std::string where;
      EXPECT_EQ(test::Unmatched(got, want, &where), 0) << c.what << " at " << scale << " mil/px: " << test::Count(got)
                                                       << " drawn, " << test::Count(want) << " in the sweep;" << where;
    }
  }
}

// A small board of every kind the transforms touch: a rectangle pad, an
// obround pad, a macro triangle, a round pad with a hole, a trace and a
// region, none of them symmetric about the origin.
constexpr const char* kPieces =
    "%AMTRI*4,1,3,0,0,0.06,0,0,0.04,0,0,0*%\n"
    "%ADD10R,0.060X0.020*%\n%ADD11C,0.012*%\n%ADD12O,0.050X0.020*%\n%ADD13TRI*%\n%ADD14C,0.040X0.015*%\n"
    "D10*\nX150Y100D03*\nD12*\nX-150Y120D03*\nD13*\nX-100Y-120D03*\nD14*\nX60Y-60D03*\n"
    "D11*\nX-200Y-50D02*\nG01X100Y20D01*\n"
    "G36*\nX-250Y150D02*\nG01X-120Y150D01*\nX-120Y220D01*\nX-250Y150D01*\nG37*\nM02*\n";

// The same pieces with the file's X and Y values trading places, by hand.
constexpr const char* kPiecesSwapped =
    "%AMTRI*4,1,3,0,0,0,0.06,0.04,0,0,0,0*%\n"
    "%ADD10R,0.020X0.060*%\n%ADD11C,0.012*%\n%ADD12O,0.020X0.050*%\n%ADD13TRI*%\n%ADD14C,0.040X0.015*%\n"
    "D10*\nX100Y150D03*\nD12*\nX120Y-150D03*\nD13*\nX-120Y-100D03*\nD14*\nX-60Y60D03*\n"
    "D11*\nX-50Y-200D02*\nG01X20Y100D01*\n"
    "G36*\nX150Y-250D02*\nG01X150Y-120D01*\nX220Y-120D01*\nX150Y-250D01*\nG37*\nM02*\n";

// Our picture and the peer's of a file, within the peer measure: at most
// 0.1 % of the lit pixels more than a pixel from the other picture's.
// The peer's picture must hold at least minLit pixels.
void ExpectLikeThePeer(const std::string& path, const std::string& peerPath, const View& v, const std::string& what,
                       int minLit = 1000) {
  const Mask ours = test::Ours(path, v);
  const Mask peer = test::Peer(peerPath, v, path + ".png");
  ASSERT_FALSE(peer.empty()) << what << ": gerbv gave no picture";
  std::string where;
  const int unmatched = test::Unmatched(ours, peer, &where);
  const int lit = test::Either(ours, peer);
  ASSERT_GE(test::Count(peer), minLit) << what;
  EXPECT_LE(unmatched, lit / 1000) << what << " at " << v.scale << " mil/px: " << test::Count(ours) << " lit ours, "
                                   << test::Count(peer) << " the peer's;" << where;
}

// Mirror, scale factor, image and layer rotation and the image offset, each
// as the peer draws them, and two orders of several at once.
TEST(ReaderTest, ImageTransformsLandAsThePeerDrawsThem) {
  if (!test::PeerInstalled()) GTEST_SKIP() << "the peer renderer gerbv is not installed; run ./setup";
  const char* const headers[] = {
      "%MIA1*%",
      "%MIB1*%",
      "%MIA1B1*%",
      "%SFA1.5B0.6*%",
      "%SFA1.5B1.5*%",
      "%IR90*%",
      "%IR180*%",
      "%IR270*%",
      "%RO30*%",
      "%IOA0.05B-0.03*%",
      "%MIA1*%\n%OFA0.05B0.02*%",
      "%IR90*%\n%MIB1*%\n%SFA1.2B0.8*%",
  };
  const svga::test::ScratchFolder dir("svga_board_reader_");
  for (const char* header : headers) {
    const std::string path = dir.File("moved.gbr");
    test::WriteFile(path, std::string(kHeader) + header + "\n" + kPieces);
    for (int scale : {1, 2}) ExpectLikeThePeer(path, path, {-512 * scale, -384 * scale, scale}, header);
  }
}

// %ASAYBX% takes the file's X values as board y and its Y values as board
// x: the same board as the file with its coordinates swapped by hand. (The
// peer draws it turned by a half turn, (x, y) -> (-y, -x); its picture of
// the hand-swapped file is the one to match.)
TEST(ReaderTest, AxisSelectSwapsTheFileAxes) {
  const svga::test::ScratchFolder dir("svga_board_reader_");
  const std::string selected = dir.File("selected.gbr"), swapped = dir.File("swapped.gbr");
  // An arc as well: a counter-clockwise quarter becomes a clockwise one.
  test::WriteFile(selected, std::string(kHeader) + "%ASAYBX*%\n" +
                                "%ADD15C,0.010*%\nD15*\nG75*\nX300Y-150D02*\nG03X200Y-50I-100J0D01*\n" + kPieces);
  test::WriteFile(swapped, std::string(kHeader) +
                               "%ADD15C,0.010*%\nD15*\nG75*\nX-150Y300D02*\nG02X-50Y200I0J-100D01*\n" + kPiecesSwapped);
  for (int scale : {1, 3}) {
    const View v{-512 * scale, -384 * scale, scale};
    std::string where;
    const Mask a = test::Ours(selected, v), b = test::Ours(swapped, v);
    EXPECT_EQ(test::Unmatched(a, b, &where), 0) << "at " << scale << " mil/px;" << where;
  }
  if (!test::PeerInstalled()) GTEST_SKIP() << "the peer renderer gerbv is not installed; run ./setup";
  const std::string plain = dir.File("plain.gbr"), plainSwapped = dir.File("plainswapped.gbr");
  test::WriteFile(plain, std::string(kHeader) + "%ASAYBX*%\n" + kPieces);
  test::WriteFile(plainSwapped, std::string(kHeader) + kPiecesSwapped);
  ExpectLikeThePeer(plain, plainSwapped, {-512, -384, 1}, "axis select");
}

// A mirrored file with arcs is the file mirrored by hand: the arcs turn the
// other way round.
TEST(ReaderTest, MirroredArcsTurnTheOtherWay) {
  const svga::test::ScratchFolder dir("svga_board_reader_");
  const std::string mirrored = dir.File("mirrored.gbr"), byHand = dir.File("byhand.gbr");
  const std::string pen = "%ADD15C,0.016*%\nD15*\nG75*\n";
  test::WriteFile(mirrored, std::string(kHeader) + "%MIA1*%\n" + pen +
                                "X300Y-150D02*\nG03X200Y-50I-100J0D01*\nX-100Y100D02*\nG02X-300Y100I-100J0D01*\n"
                                "G01X0Y0D02*\nG03X0Y0I60J0D01*\nM02*\n");
  test::WriteFile(byHand, std::string(kHeader) + pen +
                              "X-300Y-150D02*\nG02X-200Y-50I100J0D01*\nX100Y100D02*\nG03X300Y100I100J0D01*\n"
                              "G01X0Y0D02*\nG02X0Y0I-60J0D01*\nM02*\n");
  for (int scale : {1, 2}) {
    const View v{-512 * scale, -384 * scale, scale};
    std::string where;
    const Mask a = test::Ours(mirrored, v), b = test::Ours(byHand, v);
    EXPECT_GT(test::Count(a), 1000);
    EXPECT_EQ(test::Unmatched(a, b, &where), 0) << "at " << scale << " mil/px;" << where;
  }
}

// Sizes that are not numbers, or far beyond any board, in the apertures of
// swept draws: a size that is not a number refuses the file at its
// aperture's line; a draw far beyond the world refuses it at the draw's
// line or, cropped, is left out and counted, the round draw alone kept.
TEST(ReaderTest, AbsurdSweptDrawsAreRefusedOrCropped) {
  const struct {
    const char* aperture;
    uint32_t line;  // of the error
  } cases[] = {{"O,nanX0.020", 3},   {"O,0.050Xinf", 3}, {"O,1e300X1e-300", 7}, {"P,nanX6", 3},
               {"P,0.050X6Xnan", 3}, {"P,1e300X5", 7},   {"R,nanX0.020", 3}};
  const svga::test::ScratchFolder dir("svga_board_reader_");
  for (const auto& c : cases) {
    const std::string path = dir.File("damaged.gbr");
    test::WriteFile(path, std::string(kHeader) + "%ADD10" + c.aperture + "*%\n%ADD11C,0.010*%\n" +
                              "D10*\nX0Y0D02*\nG01X300Y200D01*\nD11*\nX0Y0D02*\nX100Y0D01*\nM02*\n");
    const ReadResult r = test::ReadPath(path);
    ASSERT_FALSE(r.ok) << c.aperture;
    EXPECT_EQ(r.error.line, c.line) << c.aperture << ": " << FormatError(path, r.error);
    EXPECT_LT(r.error.message.size(), 120u) << c.aperture << ": " << r.error.message;
    if (r.error.kind != ReadErrorKind::Range) continue;
    ReadOptions crop;
    crop.crop = true;
    const ReadResult cropped = test::ReadPath(path, crop);
    ASSERT_TRUE(cropped.ok) << c.aperture << ": " << FormatError(path, cropped.error);
    EXPECT_EQ(cropped.layer.ObjectCount(), 1u) << c.aperture << ": the round draw alone is kept";
    (void)test::Render({cropped.layer}, {-512, -384, 1});
  }
}

// Justification is not applied: the summary says so rather than drawing the
// layer somewhere else without a word.
TEST(ReaderTest, JustifiedImagesAreCounted) {
  const svga::test::ScratchFolder dir("svga_board_reader_");
  const std::string path = dir.File("justified.gbr");
  test::WriteFile(path, std::string(kHeader) + "%IJA0.1B0.05*%\n%ADD10C,0.050*%\nD10*\nX150Y100D03*\nM02*\n");
  const ReadResult r = test::ReadPath(path);
  ASSERT_TRUE(r.ok) << FormatError(path, r.error);
  ASSERT_EQ(r.layer.approximated.size(), 1u);
  EXPECT_NE(r.layer.approximated[0].first.find("%IJ"), std::string::npos);
}

// A region or macro outline that crosses itself or runs round twice is
// filled where it winds an odd number of times, as the peer fills it; two
// contours of one region overlap filled (libgerbv hands each on as a region
// of its own).
TEST(ReaderTest, SelfCrossingOutlinesFillUnderTheEvenOddRule) {
  struct Case {
    const char* what;
    const char* body;
    Point empty;  // a point inside the outline, wound twice
    Point filled;
  };
  const Case cases[] = {
      {"star region",
       "G36*\nX0Y300D02*\nG01X176Y-243D01*\nX-285Y93D01*\nX285Y93D01*\nX-176Y-243D01*\nX0Y300D01*\nG37*\n",
       {0, 0},
       {0, 200}},
      {"region round twice",
       "G36*\nX-200Y-200D02*\nG01X200Y-200D01*\nX200Y200D01*\nX-200Y200D01*\nX-200Y-200D01*\nX200Y-200D01*\n"
       "X200Y200D01*\nX-200Y200D01*\nX-200Y-200D01*\nG37*\n",
       {0, 0},
       {1000, 1000}},
      {"star outline in a macro",
       "%AMSTAR*4,1,5,0,0.3,0.176,-0.243,-0.285,0.093,0.285,0.093,-0.176,-0.243,0,0.3,0*%\n%ADD11STAR*%\nD11*\nX0Y0D03*\n",
       {0, 0},
       {0, 200}},
      {"two contours overlapping",
       "G36*\nX-300Y-200D02*\nG01X100Y-200D01*\nX100Y200D01*\nX-300Y200D01*\nX-300Y-200D01*\n"
       "X-100Y-100D02*\nX300Y-100D01*\nX300Y300D01*\nX-100Y300D01*\nX-100Y-100D01*\nG37*\n",
       {1000, 1000},
       {0, 0}},
  };
  const svga::test::ScratchFolder dir("svga_board_reader_");
  const bool peer = test::PeerInstalled();
  const View v{-512, -384, 1};
  for (const Case& c : cases) {
    const std::string path = dir.File("region.gbr");
    test::WriteFile(path, std::string(kHeader) + "%ADD10C,0.010*%\nD10*\n" + c.body + "M02*\n");
    const Mask ours = test::Ours(path, v);
    auto lit = [&](Point p) {
      const int col = static_cast<int>(p.x) - v.x0, row = kScreenRows - 1 - (static_cast<int>(p.y) - v.y0);
      return col >= 0 && col < kScreenColumns && row >= 0 && row < kScreenRows &&
             ours[size_t(row) * kScreenColumns + col];
    };
    if (c.empty.x < 1000) {
      EXPECT_FALSE(lit(c.empty)) << c.what;
    }
    if (c.filled.x < 1000) {
      EXPECT_TRUE(lit(c.filled)) << c.what;
    }
    if (peer) ExpectLikeThePeer(path, path, v, c.what, c.filled.x < 1000 ? 1000 : 0);
  }
}

// A KiCad custom pad: one outline primitive of 500 vertices (1,004
// parameters), flashed, draws as its outline: the pixels whose centres lie
// inside the flower, within a pixel along its edge.
TEST(ReaderTest, LargeCustomPadDrawsAsItsOutline) {
  constexpr int kVertices = 500;
  std::vector<Point> star;  // mils: a flower of eight petals
  std::string outline = std::string("%AMCUSTOM*4,1,").append(std::to_string(kVertices));
  for (int i = 0; i <= kVertices; ++i) {
    const double a = 2 * kPi * (i % kVertices) / kVertices, r = 125 + 25 * std::sin(8 * a);
    const Point p{std::round(r * std::cos(a)), std::round(r * std::sin(a))};
    if (i < kVertices) star.push_back(p);
    outline.append(",").append(std::to_string(p.x / 1000)).append(",").append(std::to_string(p.y / 1000));
  }
  outline += ",0*%\n";
  const svga::test::ScratchFolder dir("svga_board_pad_");
  const std::string path = dir.File("pad.gbr");
  test::WriteFile(path, std::string(kHeader) + outline + "%ADD10CUSTOM*%\nD10*\nX0Y0D03*\nM02*\n");
  const ReadResult read = test::ReadPath(path);
  ASSERT_TRUE(read.ok) << read.error.message;
  EXPECT_TRUE(read.layer.skipped.empty());
  const View v{-512, -384, 1};
  const test::Mask ours = test::Ours(path, v);
  auto inside = [&](double x, double y) {
    if (std::fabs(x) > 151 || std::fabs(y) > 151) return false;
    bool in = false;
    for (size_t i = 0, j = star.size() - 1; i < star.size(); j = i++)
      if ((star[i].y > y) != (star[j].y > y) &&
          x < (star[j].x - star[i].x) * (y - star[i].y) / (star[j].y - star[i].y) + star[i].x)
        in = !in;
    return in;
  };
  const test::Mask want = test::Sampled(v, inside);
  EXPECT_GT(test::Count(ours), 40000);
  std::string where;
  EXPECT_EQ(test::Unmatched(ours, want, &where), 0) << where;
}

}  // namespace
}  // namespace svga1024::board
