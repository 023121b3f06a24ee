// The Gerber reader: small hand-made files, each with the objects it must
// give (shape, where, source, polarity, line) or the error it must stop
// with; hostile files that must end quickly; and gerbv's example layers.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/gerber.h"
#include "board/reader.h"

namespace svga1024::board {
namespace {

constexpr const char* kHeader = "%FSLAX24Y24*%\n%MOIN*%\n";

ReadResult Read(const std::string& text, const ReadOptions& options = {}) { return ReadLayer(text, "t.gbr", options); }

std::string Num(double v) {
  if (std::fabs(v) < 5e-7) v = 0;
  char text[48];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}
std::string Pt(Point p) {
  std::string out = "(";
  out += Num(p.x);
  out += ',';
  out += Num(p.y);
  out += ')';
  return out;
}

std::string ShapeText(const Shape& shape) {
  return std::visit(
      [](const auto& s) -> std::string {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RoundTrace>) {
          return "trace " + Pt(s.a) + " " + Pt(s.b) + " " + Num(s.width);
        } else if constexpr (std::is_same_v<T, Disc>) {
          return "disc " + Pt(s.c) + " " + Num(s.diameter);
        } else if constexpr (std::is_same_v<T, Box>) {
          return "box " + Pt({std::min(s.lo.x, s.hi.x), std::min(s.lo.y, s.hi.y)}) + " " +
                 Pt({std::max(s.lo.x, s.hi.x), std::max(s.lo.y, s.hi.y)});
        } else if constexpr (std::is_same_v<T, Obround>) {
          return "obround " + Pt(s.c) + " " + Num(s.width) + " " + Num(s.height);
        } else if constexpr (std::is_same_v<T, Arc>) {
          return "arc " + Pt(s.c) + " r" + Num(s.radius) + " " + Num(s.startDeg) + "+" + Num(s.sweepDeg) + " " +
                 Num(s.width);
        } else if constexpr (std::is_same_v<T, Ring>) {
          return "ring " + Pt(s.c) + " " + Num(s.outerDiameter) + " " + Num(s.innerDiameter);
        } else {
          // Small contours point by point ('a' marks a point on an arc);
          // larger ones by their size and extent.
          std::string out = s.onCorners ? "region" : s.evenOdd ? "outline" : "area";
          for (size_t c = 0; c < s.contours.size(); ++c) {
            const auto& pts = s.contours[c];
            if (pts.size() <= 6) {
              out += " [";
              for (size_t i = 0; i < pts.size(); ++i) {
                if (i > 0) out += ' ';
                out += Pt(pts[i]);
                if (c < s.onArc.size() && i < s.onArc[c].size() && s.onArc[c][i]) out += 'a';
              }
              out += "]";
            } else {
              Extent e;
              for (Point p : pts) e.Add(p.x, p.y);
              out += " [" + std::to_string(pts.size()) + " points " + Pt({e.xMin, e.yMin}) + "-" +
                     Pt({e.xMax, e.yMax}) + (SignedArea2(pts) < 0 ? " cw" : "") + "]";
            }
          }
          return out;
        }
      },
      shape);
}

// Every object as drawn, in order, in words: its shape under its placement,
// then its source, polarity and line ("clear", "hole", "group 2/3" where
// they apply).
std::vector<std::string> Drawn(const Layer& layer) {
  std::vector<std::string> out;
  for (const Placement& p : layer.placements) {
    const Block& b = layer.blocks[p.block];
    for (uint32_t i = 0; i < p.nx; ++i)
      for (uint32_t j = 0; j < p.ny; ++j) {
        Affine m = p.map;
        const Point d = p.Offset(i, j);
        m.dx += d.x;
        m.dy += d.y;
        for (size_t k = 0; k < b.objects.size(); ++k) {
          const Object& o = b.objects[k];
          std::string text = ShapeText(m.Identity() ? o.shape : Transform(o.shape, m));
          text += std::string(" ") + kSourceNames[static_cast<size_t>(o.source)];
          for (const Group& g : b.groups)
            if (k >= g.first && k < g.first + g.count)
              text += " group " + std::to_string(k - g.first + 1) + "/" + std::to_string(g.count);
          if (o.clear) text += " clear";
          if (o.hole) text += " hole";
          text += " @" + std::to_string(o.line);
          out.push_back(text);
        }
      }
  }
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "  " + l + "\n";
  return out;
}

struct Case {
  const char* what;
  std::string file;
  std::vector<std::string> objects;
};

void Check(const Case& c) {
  const ReadResult r = Read(c.file);
  ASSERT_TRUE(r.ok) << c.what << ": " << FormatError("t.gbr", r.error);
  EXPECT_EQ(Joined(Drawn(r.layer)), Joined(c.objects)) << c.what << "\n" << c.file;
  EXPECT_EQ(r.layer.warnings, 0) << c.what << ": " << (r.layer.messages.empty() ? "" : r.layer.messages[0]);
}

std::string H(const std::string& body) { return kHeader + body; }

TEST(GerberTest, FormatsAndUnits) {
  const Case cases[] = {
      {"leading zeros omitted, 2.4 inches",
       H("%ADD10C,0.010*%\nD10*\nX12345Y-7D03*\nX3Y99999D03*\nM02*\n"),
       {"disc (1234.5,-0.7) 10 flashes @5", "disc (0.3,9999.9) 10 flashes @6"}},
      {"trailing zeros omitted",
       "%FSTAX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0012Y-00007D03*\nM02*\n",
       {"disc (120,-7) 10 flashes @5"}},
      {"millimetres, 3.3",
       "%FSLAX33Y33*%\n%MOMM*%\n%ADD10C,0.254*%\nD10*\nX25400Y-2540D03*\nM02*\n",
       {"disc (1000,-100) 10 flashes @5"}},
      {"incremental coordinates",
       "%FSLIX24Y24*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX1000Y1000D03*\nX1000D03*\nY-500D03*\nM02*\n",
       {"disc (100,100) 10 flashes @5", "disc (200,100) 10 flashes @6", "disc (200,50) 10 flashes @7"}},
      {"G91 and G90, G71 and G70",
       H("%ADD10C,0.010*%\nD10*\nX1000Y1000D03*\nG91*\nX1000D03*\nG90*\nG71*\nX254000Y0D03*\nG70*\nX1Y1D03*\nM02*\n"),
       {"disc (100,100) 10 flashes @5", "disc (200,100) 10 flashes @7", "disc (1000,0) 10 flashes @10",
        "disc (0.1,0.1) 10 flashes @12"}},
      {"no integer digits, no decimals",
       "%FSLAX07Y70*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX1234567Y12D03*\nM02*\n",
       {"disc (123.457,12000) 10 flashes @5"}},
      {"leading zeros beyond the format change nothing when they are omitted anyway",
       H("%ADD10C,0.010*%\nD10*\nX0000000010000Y10D03*\nM02*\n"),
       {"disc (1000,1) 10 flashes @5"}},
      {"the old N, G, D and M counts of %FS",
       "%FSLAN2X23Y23G2D2M2*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nN1X100Y200D03*\nM02*\n",
       {"disc (100,200) 10 flashes @5"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(GerberTest, StandardAperturesFlashed) {
  const Case cases[] = {
      {"circle, rectangle, obround",
       H("%ADD10C,0.020*%\n%ADD11R,0.040X0.020*%\n%ADD12O,0.020X0.040*%\n"
         "D10*\nX0Y0D03*\nD11*\nX1000Y0D03*\nD12*\nX2000Y0D03*\nM02*\n"),
       {"disc (0,0) 20 flashes @7", "box (80,-10) (120,10) flashes @9", "obround (200,0) 20 40 flashes @11"}},
      {"a round hole: a ring, and an area for the others",
       H("%ADD10C,0.020X0.010*%\n%ADD11R,0.040X0.020X0.010*%\nD10*\nX0Y0D03*\nD11*\nX1000Y0D03*\nM02*\n"),
       {"ring (0,0) 20 10 flashes @6",
        "area [(80,-10) (120,-10) (120,10) (80,10)] [16 points (95,-5)-(105,5) cw] flashes @8"}},
      {"the older rectangular hole",
       H("%ADD10C,0.020X0.010X0.004*%\nD10*\nX0Y0D03*\nM02*\n"),
       {"area [23 points (-9.90686,-9.97669)-(10,9.97669)] [(-5,2) (5,2) (5,-2) (-5,-2)] flashes @5"}},
      {"polygon, turned, with a hole",
       H("%ADD10P,0.020X4X45*%\n%ADD11P,0.020X3X0X0.004*%\nD10*\nX0Y0D03*\nD11*\nX1000Y0D03*\nM02*\n"),
       {"area [(7.07107,7.07107) (-7.07107,7.07107) (-7.07107,-7.07107) (7.07107,-7.07107)] flashes @6",
        "area [(110,0) (95,8.66025) (95,-8.66025)] [10 points (98,-1.90211)-(102,1.90211) cw] flashes @8"}},
      {"G54 selects, coordinates are modal, and so is the operation",
       H("%ADD10C,0.010*%\nG54D10*\nX100Y100D03*\nX200*\nY300*\nD03*\nM02*\n"),
       {"disc (10,10) 10 flashes @5", "disc (20,10) 10 flashes @6", "disc (20,30) 10 flashes @7",
        "disc (20,30) 10 flashes @8"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(GerberTest, Draws) {
  const Case cases[] = {
      {"round: a trace; a D01 alone: a dot",
       H("%ADD10C,0.010*%\nD10*\nX0Y0D02*\nG01X1000Y500D01*\nD01*\nM02*\n"),
       {"trace (0,0) (100,50) 10 draws @6", "trace (100,50) (100,50) 10 draws @7"}},
      {"rectangular along an axis: a box; across: the hull",
       H("%ADD11R,0.020X0.010*%\nD11*\nX0Y0D02*\nX1000Y0D01*\nX2000Y1000D01*\nM02*\n"),
       {"box (-10,-5) (110,5) draws @6", "area [(90,-5) (110,-5) (210,95) (210,105) (190,105) (90,5)] draws @7"}},
      {"obround along its length: a longer trace; at rest: itself",
       H("%ADD12O,0.030X0.010*%\nD12*\nX0Y0D02*\nX1000Y0D01*\nD01*\nM02*\n"),
       {"trace (-10,0) (110,0) 10 draws @6", "obround (100,0) 30 10 draws @7"}},
      {"polygon: the hull of its ends",
       H("%ADD13P,0.020X4*%\nD13*\nX0Y0D02*\nX1000Y0D01*\nM02*\n"),
       {"area [(-10,0) (0,-10) (100,-10) (110,0) (100,10) (0,10)] draws @6"}},
      {"a statement over two lines takes the line it starts on; two on one line each theirs",
       H("%ADD10C,0.010*%\nD10*\nX0Y0D02*X100\nY100D01*\nX200Y100D01*X300D01*\nM02*\n"),
       {"trace (0,0) (10,10) 10 draws @5", "trace (10,10) (20,10) 10 draws @7", "trace (20,10) (30,10) 10 draws @7"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(GerberTest, Arcs) {
  const Case cases[] = {
      {"multi-quadrant: counter-clockwise, clockwise, a full circle",
       H("%ADD10C,0.010*%\nD10*\nG75*\nX1000Y0D02*\nG03X0Y1000I-1000J0D01*\nG02X1000Y0I0J-1000D01*\n"
         "G03X1000Y0I-1000J0D01*\nM02*\n"),
       {"arc (0,0) r100 0+90 10 arcs @7", "arc (0,0) r100 90+-90 10 arcs @8", "arc (0,0) r100 0+360 10 arcs @9"}},
      {"a start seen past 180 degrees keeps its angle in [0, 360); the long way round",
       H("%ADD10C,0.010*%\nD10*\nG75*\nX-1000Y-100D02*\nG03X-1000Y100I1000J100D01*\nM02*\n"),
       {"arc (0,0) r100.499 185.711+348.579 10 arcs @7"}},
      {"single quadrant: the offsets' signs chosen so that the arc turns at most 90 degrees",
       H("%ADD10C,0.010*%\nD10*\nG74*\nX2000Y0D02*\nG03X1000Y1000I1000J0D01*\nG02X2000Y0I0J1000D01*\nM02*\n"),
       {"arc (100,0) r100 0+90 10 arcs @7", "arc (100,0) r100 90+-90 10 arcs @8"}},
      {"single quadrant, clockwise from 0 degrees: it starts at 360",
       H("%ADD10C,0.010*%\nD10*\nG74*\nX1000Y0D02*\nG02X0Y-1000I1000J0D01*\nM02*\n"),
       {"arc (0,0) r100 360+-90 10 arcs @7"}},
      {"no radius: a straight draw",
       H("%ADD10C,0.010*%\nD10*\nG75*\nX1000Y0D02*\nG03X1000Y0I0J0D01*\nM02*\n"),
       {"trace (100,0) (100,0) 10 draws @7"}},
      {"a rectangular aperture on an arc is drawn round, with its width",
       H("%ADD11R,0.020X0.010*%\nD11*\nG75*\nX1000Y0D02*\nG03X0Y1000I-1000J0D01*\nM02*\n"),
       {"arc (0,0) r100 0+90 20 arcs @7"}},
  };
  for (const Case& c : cases) {
    const ReadResult r = Read(c.file);
    ASSERT_TRUE(r.ok) << c.what << ": " << FormatError("t.gbr", r.error);
    EXPECT_EQ(Joined(Drawn(r.layer)), Joined(c.objects)) << c.what;
  }
}

TEST(GerberTest, Regions) {
  const Case cases[] = {
      {"one contour, its arc's points marked",
       H("G75*\nG36*\nX0Y0D02*\nX1000Y0D01*\nG03X0Y1000I-1000J0D01*\nG01X0Y0D01*\nG37*\nM02*\n"),
       {"region [22 points (0,0)-(100,100)] regions @6"}},
      {"each contour its own object, at the line of its first edge; a clear one",
       H("G36*\nX0Y0D02*\nX100Y0D01*\nY100D01*\nX0Y0D01*\nX500Y500D02*\nX600D01*\nY600D01*\nX500Y500D01*\nG37*\n"
         "%LPC*%\nG36*\nX0Y0D02*\nX10D01*\nY10D01*\nG37*\nM02*\n"),
       {"region [(0,0) (10,0) (10,10) (0,0)] regions @5", "region [(50,50) (60,50) (60,60) (50,50)] regions @9",
        "region [(0,0) (1,0) (1,1)] regions clear @16"}},
      {"fewer than three points make no object; a region needs no aperture",
       H("G36*\nX0Y0D02*\nX100Y0D01*\nG37*\nG36*\nX0Y0D02*\nX100Y0D01*\nX0Y100D01*\nG37*\nM02*\n"),
       {"region [(0,0) (10,0) (0,10)] regions @9"}},
  };
  for (const Case& c : cases) Check(c);
  // The marks: the straight edges' vertices are not on the arc, the arc's
  // points are, and they lie on its circle.
  const ReadResult r = Read(cases[0].file);
  ASSERT_TRUE(r.ok);
  const auto& area = std::get<Area>(r.layer.blocks[0].objects[0].shape);
  ASSERT_EQ(area.onArc.size(), 1u);
  const auto& pts = area.contours[0];
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i < 2 || i + 1 == pts.size()) {
      EXPECT_FALSE(area.onArc[0][i]) << i;
    } else {
      EXPECT_TRUE(area.onArc[0][i]) << i;
      EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), 100, 1e-9) << i;
    }
  }
}

TEST(GerberTest, PolarityRepeatsAndBlocks) {
  const Case cases[] = {
      {"clear polarity",
       H("%ADD10C,0.010*%\nD10*\n%LPC*%\nX0Y0D03*\n%LPD*%\nX100Y0D03*\nM02*\n"),
       {"disc (0,0) 10 flashes clear @6", "disc (10,0) 10 flashes @8"}},
      {"a step and repeat: one placement, its copies one after the other",
       H("%ADD10C,0.010*%\nD10*\n%SRX2Y2I1.0J0.5*%\nX0Y0D03*\n%LPC*%\nX100Y0D03*\n%SR*%\n%LPD*%\nX0Y0D03*\nM02*\n"),
       {"disc (0,0) 10 flashes @6", "disc (10,0) 10 flashes clear @8", "disc (0,500) 10 flashes @6",
        "disc (10,500) 10 flashes clear @8", "disc (1000,0) 10 flashes @6", "disc (1010,0) 10 flashes clear @8",
        "disc (1000,500) 10 flashes @6", "disc (1010,500) 10 flashes clear @8", "disc (0,0) 10 flashes @11"}},
      {"an aperture block flashed twice, the second time turned",
       H("%ADD10C,0.010*%\n%ABD20*%\nD10*\nX0Y0D02*\nX100Y0D01*\n%AB*%\nD20*\nX1000Y1000D03*\n%LR90*%\nX2000Y0D03*\nM02*\n"),
       {"trace (100,100) (110,100) 10 draws @7", "trace (200,0) (200,10) 10 draws @7"}},
      {"blocks nested: the inner one copied into the outer",
       H("%ADD10C,0.010*%\n%ABD21*%\n%ABD20*%\nD10*\nX0Y0D03*\n%AB*%\nD20*\nX100Y0D03*\nX200Y0D03*\n%AB*%\n"
         "D21*\nX1000Y0D03*\nM02*\n"),
       {"disc (110,0) 10 flashes @10", "disc (120,0) 10 flashes @11"}},
      {"a block flashed with clear polarity: its polarities swapped",
       H("%ADD10C,0.010*%\n%ABD20*%\nD10*\nX0Y0D03*\n%LPC*%\nX100Y0D03*\n%LPD*%\n%AB*%\nD20*\n%LPC*%\nX1000Y0D03*\nM02*\n"),
       {"disc (100,0) 10 flashes clear @13", "disc (110,0) 10 flashes @13"}},
      {"a step and repeat of a block flash",
       H("%ADD10C,0.010*%\n%ABD20*%\nD10*\nX0Y0D03*\n%AB*%\n%SRX3Y1I0.1J0*%\nD20*\nX0Y0D03*\n%SR*%\nM02*\n"),
       {"disc (0,0) 10 flashes @10", "disc (100,0) 10 flashes @10", "disc (200,0) 10 flashes @10"}},
  };
  for (const Case& c : cases) Check(c);
  // The step and repeat is one placement of one block, not copies.
  const ReadResult r = Read(cases[1].file);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.layer.placements.size(), 2u);
  EXPECT_EQ(r.layer.placements[0].Copies(), 4u);
  EXPECT_EQ(r.layer.blocks[r.layer.placements[0].block].objects.size(), 2u);
}

TEST(GerberTest, ApertureTransforms) {
  const Case cases[] = {
      {"turned a quarter: a box on its side; scaled: larger; back",
       H("%ADD11R,0.040X0.020*%\nD11*\n%LR90*%\nX0Y0D03*\n%LR0*%\n%LS2*%\nX1000Y0D03*\n%LS1*%\nX2000Y0D03*\nM02*\n"),
       {"box (-10,-20) (10,20) flashes @6", "box (60,-20) (140,20) flashes @9", "box (180,-10) (220,10) flashes @11"}},
      {"mirrored: a triangle flipped, and scaled traces",
       H("%ADD10P,0.020X3*%\n%ADD12C,0.010*%\nD10*\n%LMX*%\nX0Y0D03*\n%LMN*%\nD12*\n%LS3*%\nX0Y0D02*\nX100Y0D01*\nM02*\n"),
       {"area [(5,-8.66025) (5,8.66025) (-10,0)] flashes @7", "trace (0,0) (10,0) 30 draws @12"}},
      {"a turned rectangle drawn: the hull of its turned outline",
       H("%ADD11R,0.040X0.020*%\nD11*\n%LR90*%\nX0Y0D02*\nX1000Y0D01*\nM02*\n"),
       {"area [(-10,-20) (110,-20) (110,20) (-10,20)] draws @7"}},
  };
  for (const Case& c : cases) Check(c);
}

// The older image parameters, applied as the peer applies them: axis
// select, mirror, offset, scale factor, then the layer's and the image's
// rotation and the image's offset.
TEST(GerberTest, ImageParameters) {
  const Case cases[] = {
      {"mirror A, offset, scale",
       H("%MIA1B0*%\n%OFA0.1B0.2*%\n%SFA2B3*%\n%ADD10C,0.010*%\nD10*\nX1000Y1000D03*\nM02*\n"),
       {"area [16 points (-10,885)-(10,915)] flashes @8"}},
      {"axis select and image rotation and offset",
       H("%ASAYBX*%\n%IR90*%\n%IOA1B0*%\n%ADD11R,0.040X0.020*%\nD11*\nX1000Y2000D03*\nM02*\n"),
       {"box (880,190) (920,210) flashes @8"}},
      {"a layer rotation", H("%RO90*%\n%ADD10C,0.010*%\nD10*\nX1000Y0D03*\nM02*\n"), {"disc (0,100) 10 flashes @6"}},
      {"a step and repeat steps in the file's coordinates, mirrored with them",
       H("%MIA1*%\n%ADD10C,0.010*%\nD10*\n%SRX2Y1I1.0J0*%\nX100Y0D03*\n%SR*%\nM02*\n"),
       {"disc (-10,0) 10 flashes @7", "disc (-1010,0) 10 flashes @7"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(GerberTest, MacroFlashesAreOneGroup) {
  const std::string file = H(
      "%AMDONUT*\n1,1,$1,0,0*\n1,0,$2,0,0*%\n%AMDOT*\n1,1,0.01,0.01,0*%\n%ADD10DONUT,0.020X0.010*%\n%ADD11DOT*%\n"
      "D10*\nX1000Y0D03*\n%LPC*%\nD11*\nX0Y0D03*\nM02*\n");
  const ReadResult r = Read(file);
  ASSERT_TRUE(r.ok) << FormatError("t.gbr", r.error);
  EXPECT_EQ(Joined(Drawn(r.layer)),
            Joined({"disc (100,0) 20 macro flashes group 1/2 @11", "disc (100,0) 10 macro flashes group 2/2 hole @11",
                    "disc (10,0) 10 macro flashes clear @14"}));
}

TEST(GerberTest, EndCodesAndStrictReading) {
  const std::string body = H("%ADD10C,0.010*%\nD10*\nX0Y0D03*\n");
  {
    const ReadResult r = Read(body + "M02*\n");
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.layer.complete);
  }
  {
    const ReadResult r = Read(body);
    ASSERT_TRUE(r.ok) << "a file cut short is drawn as far as it goes";
    EXPECT_FALSE(r.layer.complete);
    ReadOptions strict;
    strict.strict = true;
    const ReadResult s = Read(body, strict);
    ASSERT_FALSE(s.ok);
    EXPECT_EQ(s.error.kind, ReadErrorKind::Truncated);
  }
  {
    // M00 stops a plotter; what follows is read, as the peer reads it, and
    // the layer is complete when M00 is the last statement.
    const ReadResult r = Read(body + "M00*\nX100Y0D03*\nM00*\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.layer.ObjectCount(), 2u);
    EXPECT_TRUE(r.layer.complete);
  }
  {
    // Nothing after M02 is read, and that is said.
    const ReadResult r = Read(body + "M02*\nX100Y0D03*\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.layer.ObjectCount(), 1u);
    EXPECT_EQ(r.layer.warnings, 1);
  }
  {
    // An open region, step and repeat or block at the end: the region and
    // the repeat are drawn, the block (never closed) is not.
    const ReadResult r = Read(H("%ADD10C,0.010*%\nD10*\n%SRX2Y1I1J0*%\nG36*\nX0Y0D02*\nX100D01*\nY100D01*\n"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.layer.ObjectCount(), 2u);
    EXPECT_FALSE(r.layer.complete);
  }
}

TEST(GerberTest, AttributesAndOlderParameters) {
  const std::string file =
      "G04 #@! TF.GenerationSoftware,KiCad,Pcbnew,7.0*\n"
      "%TF.FileFunction,Copper,L2,Bot*%\n%TF.Part,Single*%\n%FSLAX46Y46*%\n%MOMM*%\n"
      "%TA.AperFunction,SMDPad,CuDef*%\n%ADD10C,0.254*%\n%TD*%\n%IPNEG*%\n%INBOARD*%\n%LNCOPPER*%\n"
      "%KOC*%\n%IJA0.1B0.2*%\n%PFfilm*%\nD10*\n%TO.N,GND*%\nX0Y0D03*\n%TD*%\nG04 a comment: % and all*\nM02*\n";
  const ReadResult r = Read(file);
  ASSERT_TRUE(r.ok) << FormatError("t.gbr", r.error);
  EXPECT_EQ(r.layer.warnings, 0) << (r.layer.messages.empty() ? "" : r.layer.messages[0]);
  EXPECT_TRUE(r.layer.negative);
  ASSERT_EQ(r.layer.attributes.size(), 3u);
  EXPECT_EQ(r.layer.attributes[0].first, ".GenerationSoftware");
  EXPECT_EQ(r.layer.attributes[1], (std::pair<std::string, std::string>{".FileFunction", "Copper,L2,Bot"}));
  EXPECT_EQ(r.layer.role.role, Role::Copper) << "the file function sets the role";
  EXPECT_EQ(r.layer.role.side, Side::Bottom);
  const std::vector<std::pair<std::string, int>> approximated = {
      {"knockouts (%KO), drawn without their cleared area", 1},
      {"images with a justification (%IJ), drawn unjustified", 1}};
  EXPECT_EQ(r.layer.approximated, approximated);
  bool named = false;
  for (const std::string& n : r.layer.notes) named = named || n == "Gerber name: BOARD";
  EXPECT_TRUE(named);
}

TEST(GerberTest, UnknownCommandsWarnOnce) {
  const ReadResult r = Read(H("%ADD10C,0.010*%\n%XYZ1*%\nD10*\nG99*\nX0Y0D03*\nQ5*\nM02*\n"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.layer.warnings, 3);
  ASSERT_EQ(r.layer.messages.size(), 3u);
  EXPECT_EQ(r.layer.messages[0], "line 4: an unknown parameter %XY");
  EXPECT_EQ(r.layer.messages[1], "line 6: an unknown code G99");
  EXPECT_EQ(r.layer.ObjectCount(), 1u);
}

TEST(GerberTest, ErrorsNameTheirLine) {
  const struct {
    std::string file;
    ReadErrorKind kind;
    std::string message;
  } cases[] = {
      {H("%ADD10C,0.010*%\nD10*\nX1234567Y0D03*\n"), ReadErrorKind::Syntax,
       "t.gbr:5: the coordinate X1234567 has 7 digits; its format 2.4 allows 6"},
      {H("%ADD10C,0.010*%\nD10*\nX4294967297D03*\n"), ReadErrorKind::Syntax,
       "t.gbr:5: the coordinate X4294967297 has 10 digits; its format 2.4 allows 6"},
      {"%FSTAX24Y24*%\n%ADD10C,0.010*%\nD10*\nX0000001D03*\n", ReadErrorKind::Syntax,
       "t.gbr:4: the coordinate X0000001 has 7 digits; its format 2.4 allows 6"},
      {H("%ADD10C,0.010*%\nD10*\nX12.5Y0D03*\n"), ReadErrorKind::Syntax,
       "t.gbr:5: a decimal point in the coordinate X12.5Y0D"},
      {H("%ADD10C,0.010*%\nD10*\nX-D03*\n"), ReadErrorKind::Syntax, "t.gbr:5: the coordinate X has no digits"},
      {H("%ADD10C,0.010*%\nD11*\nX0Y0D03*\n"), ReadErrorKind::Syntax,
       "t.gbr:5: aperture D11 is used but never defined"},
      {H("%ADD10C,0.0x1*%\nD10*\nX0Y0D02*\nX1D01*\n"), ReadErrorKind::Syntax,
       "t.gbr:3: aperture D10 (used at line 6) has a bad number '0.0x1'"},
      {H("%ADD10NOSUCH,1*%\n\nD10*\nX0Y0D03*\n"), ReadErrorKind::Syntax,
       "t.gbr:3: aperture D10 (used at line 6) uses the macro 'NOSUCH', which is never defined"},
      {H("%AMBAD*\n1,1,0.5,0,0*\n1,1,(,0,0*%\n"), ReadErrorKind::Syntax, "t.gbr:5: aperture macro 'BAD': "},
      {"%FSLAX8Y24*%\n", ReadErrorKind::Syntax, "t.gbr:1: a bad format statement %FSLAX8Y24"},
      {"%FSLAX88Y88*%\n", ReadErrorKind::Syntax, "t.gbr:1: the format %FSLAX88Y88 asks for 8.8 digits"},
      {H("%ADD10C,0.010*%\nD99999999999*\n"), ReadErrorKind::Syntax, "t.gbr:4: the code D99999999999... is too long"},
      {H("%ADD4294967296C,0.010*%\n"), ReadErrorKind::Syntax, "t.gbr:3: the aperture number D4294967296 is too large"},
      {H("%ADD10C,0.010*%\nD10*\n%LS0*%\nX0Y0D03*\n"), ReadErrorKind::Syntax, "t.gbr:5: a bad scale %LS0"},
      {H("%ADD10C,0.010*%\nD10*\nX0Y0D02*\nX400000D01*\n"), ReadErrorKind::Range,
       "t.gbr:6: position 40.0050,0.0050 in lies outside +-32.767 in"},
      {H("%ADD10C,0.010*%\n%SRX2Y1I40J0*%\nD10*\nX0Y0D03*\n%SR*%\n"), ReadErrorKind::Range,
       "t.gbr:6: position 40.0050,0.0050 in lies outside +-32.767 in"},
      {"This is a note about the board, not a board.\nIt mentions %FS and D01* all the same.\n",
       ReadErrorKind::NotBoard, "t.gbr: not a Gerber or Excellon file"},
      {H("G04 nothing*\nM02*\n"), ReadErrorKind::Empty, "t.gbr: no drawable object in the file"},
      {[] {
         // Statements, but hardly any of them Gerber.
         std::string s = H("%ADD10C,0.010*%\nD10*\nX0Y0D03*\n");
         for (int i = 0; i < 150; ++i) s += "Lorem ipsum dolor sit amet*\n";
         return s;
       }(),
       ReadErrorKind::NotBoard, "t.gbr: not a Gerber file: 150 of 155 statements are not Gerber"},
  };
  for (const auto& c : cases) {
    const ReadResult r = Read(c.file);
    ASSERT_FALSE(r.ok) << c.file;
    EXPECT_EQ(r.error.kind, c.kind) << c.file << FormatError("t.gbr", r.error);
    const std::string got = FormatError("t.gbr", r.error);
    EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.file;
  }
}

// The one range rule, whatever the distance: what lies outside the
// driver's world is refused with its line and position, or with --crop
// dropped and counted; what reaches exactly to its edge is in.
TEST(GerberTest, TheWorldsRangeIsOneRule) {
  const std::string f46 = "%FSLAX46Y46*%\n%MOIN*%\n%ADD10C,0.010*%\n%ADD11C,0*%\n";
  struct RangeCase {
    const char* what;
    std::string file;
    bool crop;
    bool ok;
    std::string message;  // the error's start, when not ok
    int cropped;
  };
  const RangeCase cases[] = {
      {"a far flash beside a near one", f46 + "D10*\nX0Y0D03*\nX2000000000Y0D03*\n", false, false,
       "t.gbr:7: position 2000.0050,0.0050 in lies outside +-32.767 in", 0},
      {"the far flash cropped", f46 + "D10*\nX0Y0D03*\nX2000000000Y0D03*\n", true, true, "", 1},
      {"the only object far", f46 + "D10*\nX2000000000Y0D03*\n", false, false,
       "t.gbr:6: position 2000.0050,0.0050 in lies outside +-32.767 in", 0},
      {"the only object far, cropped", f46 + "D10*\nX2000000000Y0D03*\n", true, false,
       "t.gbr: every object lies outside +-32.767 in", 0},
      {"a zero-width trace ending at 32.767 in", f46 + "D11*\nX0Y0D02*\nX32767000Y-32767000D01*\n", false, true, "", 0},
      {"a zero-width trace ending past it", f46 + "D11*\nX0Y0D02*\nX32767100Y0D01*\n", false, false,
       "t.gbr:7: position 32.7671", 0},
  };
  for (const RangeCase& c : cases) {
    ReadOptions options;
    options.crop = c.crop;
    const ReadResult r = Read(c.file, options);
    ASSERT_EQ(r.ok, c.ok) << c.what << ": " << FormatError("t.gbr", r.error);
    if (!c.ok) {
      const std::string got = FormatError("t.gbr", r.error);
      EXPECT_EQ(got.substr(0, c.message.size()), c.message) << c.what;
    } else {
      EXPECT_EQ(r.layer.skipped.empty() ? 0 : r.layer.skipped[0].second, c.cropped) << c.what;
    }
  }
}

TEST(GerberTest, ApertureFaultsMatterOnlyWhenUsed) {
  // A file may define an aperture it cannot make and never use it (gerbv's
  // own examples do): a warning, and the layer reads.
  const ReadResult r = Read(H("%ADD10C,0.010*%\n%ADD11R,0.03260.326*%\n%ADD12R,0.035*%\nD10*\nX0Y0D03*\nM02*\n"));
  ASSERT_TRUE(r.ok) << FormatError("t.gbr", r.error);
  EXPECT_EQ(r.layer.warnings, 2);
}

TEST(GerberTest, Sniffing) {
  EXPECT_TRUE(LooksLikeGerber("%FSLAX24Y24*%\n%MOIN*%\n"));
  EXPECT_TRUE(LooksLikeGerber("G04 a board*\nG54D10*\n"));
  EXPECT_TRUE(LooksLikeGerber("\xEF\xBB\xBF\n\n*G04 with a mark first*\n"));
  EXPECT_TRUE(LooksLikeGerber("D012*X1776Y1024D02*X1524D01*\n"));
  EXPECT_FALSE(LooksLikeGerber("M48\nINCH,LZ\nT01C0.020\n%\nX1000Y1000\nM30\n")) << "Excellon";
  EXPECT_FALSE(LooksLikeGerber("From someone: a mail quoting\n%FSLAX24Y24*%\n")) << "prose first";
  EXPECT_FALSE(LooksLikeGerber(std::string("G04\0\0\0\0\0\0\0\0*", 13) + std::string(64, '\x01')));
  EXPECT_FALSE(LooksLikeGerber(""));
  EXPECT_EQ(SniffKind(kHeader), FileKind::Gerber);
}

// Files made to hurt: each must end quickly, with a layer or an error.
TEST(GerberTest, HostileFilesEndQuickly) {
  const std::string flash = H("%ADD10C,0.010*%\nD10*\n");
  const std::string deep = [] {
    std::string s = kHeader;
    for (int i = 0; i < 40; ++i) s += "%ABD" + std::to_string(10 + i) + "*%\n";
    return s;
  }();
  const std::string huge_macro = [&] {
    std::string s = H("%AMBIG*\n4,1,4000");
    for (int i = 0; i <= 4000; ++i) {
      s += ',';
      s += std::to_string(std::cos(i * 0.00157));
      s += ',';
      s += std::to_string(std::sin(i * 0.00157));
    }
    s += ",0*%\n%ADD10BIG*%\nD10*\n";
    for (int i = 0; i < 20000; ++i) s += "D03*";
    return s;
  }();
  const std::string copies = [&] {
    // A block of a 1000 x 1000 repeat, flashed: copied into a block whose
    // objects the limit counts before anything is made.
    return H(
        "%ADD10C,0.001*%\n%ABD20*%\n%SRX1000Y1000I0.001J0.001*%\nD10*\nX0Y0D03*\n%SR*%\n%AB*%\n%ABD21*%\nD20*\n"
        "X0Y0D03*\nX0Y0D03*\nX0Y0D03*\n%AB*%\nD21*\nX0Y0D03*\nM02*\n");
  }();
  const struct {
    const char* what;
    std::string file;
    bool ok;
  } cases[] = {
      {"a step and repeat of 4 billion by 4 billion", flash + "%SRX4294967295Y4294967295I0J0*%\nX0Y0D03*\n%SR*%\n",
       false},
      {"a step and repeat count beyond 32 bits", flash + "%SRX99999999999Y1I0J0*%\n", false},
      {"blocks nested 40 deep", deep, false},
      {"a run of ten million digits", flash + "X" + std::string(10'000'000, '1') + "D03*\n", false},
      {"ten million digits after a D", flash + "D" + std::string(10'000'000, '1') + "*\n", false},
      {"a statement with no end", flash + std::string(3'000'000, 'N'), false},
      {"a parameter block with no end", flash + "%" + std::string(20'000'000, 'A'), false},
      {"a 4000-vertex macro flashed 20000 times", huge_macro, false},
      {"copies of copies", copies, false},
      {"a million flashes without an aperture",
       kHeader +
           [] {
             std::string s;
             for (int i = 0; i < 1'000'000; ++i) s += "D03*";
             return s;
           }(),
       false},
      {"ten bytes over and over",
       kHeader +
           [] {
             std::string s;
             for (int i = 0; i < 300000; ++i) s += "G36*G37*D3*";
             return s;
           }(),
       false},
      {"full circles in a region, each thousands of points",
       flash +
           [] {
             std::string s = "G75*G36*X0Y0D02*";
             for (int i = 0; i < 200000; ++i) s += "G03X0Y0I300000J0D01*";
             return s + "G37*M02*";
           }(),
       false},
  };
  for (const auto& c : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    const ReadResult r = Read(c.file);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.ok, c.ok) << c.what << ": " << (r.ok ? "read" : FormatError("t.gbr", r.error));
    EXPECT_LT(seconds, 20.0) << c.what;
    EXPECT_LE(r.layer.messages.size(), kMaxKeptMessages) << c.what;
  }
}

TEST(GerberTest, ARegionOfTwoMillionVerticesReads) {
  std::string file = H("G36*\nX0Y0D02*\n");
  file.reserve(file.size() + 2'000'000 * 16);
  char v[32];
  for (int i = 1; i <= 2'000'000; ++i) {
    std::snprintf(v, sizeof v, "X%dY%dD01*\n", i % 100000, (i / 100000) * 1000 + (i % 2) * 500);
    file += v;
  }
  file += "G37*\nM02*\n";
  const ReadResult r = Read(file);
  ASSERT_TRUE(r.ok) << FormatError("t.gbr", r.error);
  ASSERT_EQ(r.layer.ObjectCount(), 1u);
  EXPECT_EQ(std::get<Area>(r.layer.blocks[0].objects[0].shape).contours[0].size(), 2'000'001u);
}

TEST(GerberTest, ObjectLimitCountsCopies) {
  ReadOptions few;
  few.maxObjects = 100;
  const ReadResult r = Read(H("%ADD10C,0.010*%\nD10*\n%SRX11Y10I0.1J0.1*%\nX0Y0D03*\n%SR*%\nM02*\n"), few);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.kind, ReadErrorKind::Limit);
  EXPECT_NE(r.error.message.find("--max-objects"), std::string::npos) << r.error.message;
}

#if defined(__SANITIZE_ADDRESS__)
#define SVGA_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SVGA_NO_ADDRESS_LIMIT 1
#endif
#endif

#ifndef SVGA_NO_ADDRESS_LIMIT
// Runs `work` in a child process whose address space may grow by `extra`
// bytes beyond what it holds at the start; its exit status, or 128 and the
// signal that ended it (an allocation refused ends it by an abort).
int InAddressSpace(uint64_t extra, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    size_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const auto now = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{now + extra, now + extra};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
    try {
      _exit(work());
    } catch (...) {
      _exit(3);  // an allocation refused
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// Whatever a file holds, reading it takes at most 64 MB and four times its
// size (the file itself included).
TEST(GerberTest, MemoryStaysWithinItsBound) {
#ifdef SVGA_NO_ADDRESS_LIMIT
  GTEST_SKIP() << "the sanitizer's own address space cannot be limited";
#else
  const struct {
    const char* what;
    size_t size;  // of the file, about
    std::function<std::string()> make;
  } cases[] = {
      {"flashes of four bytes each", 16 << 20,
       [] {
         std::string s = H("%ADD10C,0.010*%\nD10*\n");
         while (s.size() < (16 << 20)) s += "D03*";
         return s;
       }},
      {"a 4000-vertex macro flashed over and over", 2 << 20,
       [] {
         std::string s = H("%AMBIG*\n4,1,4000");
         for (int i = 0; i <= 4000; ++i) s += ",0.1,0.2";
         s += ",0*%\n%ADD10BIG*%\nD10*\n";
         while (s.size() < (2 << 20)) s += "D03*";
         return s;
       }},
      {"full circles in a region", 8 << 20,
       [] {
         std::string s = H("%ADD10C,0.010*%\nD10*\nG75*G36*X0Y0D02*");
         while (s.size() < (8 << 20)) s += "G03X0Y0I30000J0D01*";
         return s;
       }},
      {"a region of vertices of three bytes", 16 << 20,
       [] {
         std::string s = H("G36*X0Y0D02*D01*");
         while (s.size() < (16 << 20)) s += "X1*Y1*X2*Y2*";
         return s;
       }},
  };
  for (const auto& c : cases) {
    const int status = InAddressSpace((uint64_t{64} << 20) + 4 * uint64_t{c.size}, [&] {
      const std::string file = c.make();
      const ReadResult r = Read(file);
      return r.ok || r.error.kind == ReadErrorKind::Limit ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << c.what
                         << (status == 1 ? ": failed with an error other than a limit" : ": ran out of memory") << " ("
                         << status << ")";
  }
  // A real layer reads within the bound.
  const std::string hellboard = "/usr/share/doc/gerbv/examples/hellboard/hellboard.front.gbr";
  if (std::filesystem::exists(hellboard)) {
    const uint64_t size = std::filesystem::file_size(hellboard);
    const int status = InAddressSpace((uint64_t{64} << 20) + 4 * size, [&] {
      std::ifstream in(hellboard, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      return ReadLayer(bytes.str(), hellboard).ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << hellboard;
  }
#endif
}

// Every Gerber layer among gerbv's examples reads without an error.
TEST(GerberTest, GerbvExampleLayersRead) {
  const std::filesystem::path root = "/usr/share/doc/gerbv/examples";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "gerbv's examples are not installed (./setup --peers)";
  int read = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    if (SniffKind(bytes) != FileKind::Gerber) continue;
    const std::string name = std::filesystem::relative(entry.path(), root).string();
    const ReadResult r = ReadLayer(bytes, entry.path().string());
    if (name == "ekf/l1.off") {
      // RS-274-D: its apertures are in a separate file (ekf.gap).
      EXPECT_FALSE(r.ok) << name;
      continue;
    }
    EXPECT_TRUE(r.ok) << FormatError(name, r.error);
    ++read;
  }
  EXPECT_GE(read, 50);
}

}  // namespace
}  // namespace svga1024::board
