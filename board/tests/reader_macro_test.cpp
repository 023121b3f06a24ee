// Aperture macros: each primitive's parts, expressions with their
// precedence, the large outlines CAD programs write for custom pads, and
// damaged or hostile bodies, which are refused or skipped and counted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "board/macro.h"

namespace svga1024::board {
namespace {

using Parts = std::vector<LayerBuilder::Piece>;
using Counts = std::vector<std::pair<std::string, int>>;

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

// A part in words, numbers to six digits: the table's expected values read
// as the shapes they are.
std::string Describe(const LayerBuilder::Piece& part) {
  std::string out = part.hole ? "hole " : "";
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Disc>) {
          out += "disc " + Pt(s.c) + " " + Num(s.diameter);
        } else if constexpr (std::is_same_v<T, Box>) {
          out += "box " + Pt(s.lo) + " " + Pt(s.hi);
        } else if constexpr (std::is_same_v<T, Ring>) {
          out += "ring " + Pt(s.c) + " " + Num(s.outerDiameter) + " " + Num(s.innerDiameter);
        } else if constexpr (std::is_same_v<T, Area>) {
          out += s.evenOdd ? "outline" : "area";
          for (const auto& c : s.contours) {
            out += " [";
            for (size_t i = 0; i < c.size(); ++i) {
              if (i > 0) out += ' ';
              out += Pt(c[i]);
            }
            out += "]";
          }
        } else {
          out += "other";
        }
      },
      part.shape);
  return out;
}

struct Expanded {
  Parts parts;
  Counts skipped;
  std::vector<std::string> text;
};

Expanded Expand(const std::string& body, std::vector<double> params = {}, double milsPerUnit = 1) {
  Expanded e;
  std::string error;
  size_t statement = 0;
  const std::optional<ApertureMacro> macro = ApertureMacro::Parse(body, error, statement);
  EXPECT_TRUE(macro.has_value()) << body << ": statement " << statement << ": " << error;
  if (!macro) return e;
  EXPECT_TRUE(macro->Expand(params, milsPerUnit, e.parts, e.skipped, error)) << error;
  for (const auto& p : e.parts) e.text.push_back(Describe(p));
  return e;
}

std::string Joined(const std::vector<std::string>& text) {
  std::string out;
  for (const std::string& t : text) out += t + "\n";
  return out;
}

TEST(ReaderMacroTest, PrimitivesGiveTheirParts) {
  const struct {
    const char* what;
    const char* body;
    std::vector<double> params;
    double milsPerUnit;
    std::vector<std::string> parts;
  } cases[] = {
      {"circle, inches to mils", "1,1,0.5,0.1,0.2*", {}, 1000, {"disc (100,200) 500"}},
      {"circle turned about the origin", "1,1,$1,1,0,90*", {0.5}, 1000, {"disc (0,1000) 500"}},
      {"circle in millimetres", "1,1,25.4,0,0*", {}, 1000 / 25.4, {"disc (0,0) 1000"}},
      {"exposure off cuts the parts before it",
       "1,1,1,0,0*\n1,0,0.5,0,0*",
       {},
       1,
       {"disc (0,0) 1", "hole disc (0,0) 0.5"}},
      {"comments and blank statements are dropped", "0 a pad with a hole*\n0*1,1,1,0,0*\n*\n", {}, 1, {"disc (0,0) 1"}},
      {"centre line, unturned: a box", "21,1,$1,$2,0,0,0*", {2, 1}, 1, {"box (-1,-0.5) (1,0.5)"}},
      {"lower-left line, unturned: a box", "22,1,2,1,1,1,0*", {}, 1, {"box (1,1) (3,2)"}},
      {"centre line turned a quarter", "21,1,2,1,0,0,90*", {}, 1, {"area [(0.5,-1) (0.5,1) (-0.5,1) (-0.5,-1)]"}},
      {"lower-left line turned about the origin, not its corner",
       "22,0,2,1,1,0,90*",
       {},
       1,
       {"hole area [(0,1) (0,3) (-1,3) (-1,1)]"}},
      {"vector line: square ends, counter-clockwise",
       "20,1,0.2,0,0,1,0,0*",
       {},
       1,
       {"area [(0,-0.1) (1,-0.1) (1,0.1) (0,0.1)]"}},
      {"legacy line 2 reads as 20", "2,1,0.2,0,0,1,0,0*", {}, 1, {"area [(0,-0.1) (1,-0.1) (1,0.1) (0,0.1)]"}},
      {"vector line turned", "20,1,0.2,0,0,1,0,90*", {}, 1, {"area [(0.1,0) (0.1,1) (-0.1,1) (-0.1,0)]"}},
      {"outline: n + 1 points, even-odd", "4,1,3,0,0,1,0,1,1,0,0,0*", {}, 1, {"outline [(0,0) (1,0) (1,1) (0,0)]"}},
      {"outline given clockwise runs counter-clockwise",
       "4,1,3,0,0,1,1,1,0,0,0,0*",
       {},
       1,
       {"outline [(0,0) (1,0) (1,1) (0,0)]"}},
      {"outline turned, with its rotation missing read as none",
       "4,0,3,0,0,2,0,2,2,0,0*",
       {},
       10,
       {"hole outline [(0,0) (20,0) (20,20) (0,0)]"}},
      {"outline turned", "4,1,3,0,0,1,0,1,1,0,0,180*", {}, 1, {"outline [(0,0) (-1,0) (-1,-1) (0,0)]"}},
      {"polygon: first vertex on the x axis", "5,1,4,0,0,2,0*", {}, 1, {"area [(1,0) (0,1) (-1,0) (0,-1)]"}},
      {"polygon turned about the origin", "5,1,4,1,0,2,90*", {}, 1, {"area [(0,2) (-1,1) (0,0) (1,1)]"}},
      {"moire: rings inwards while they last, then the cross hair",
       "6,0,0,1,0.1,0.1,3,0.05,1.2,0*",
       {},
       1,
       {"ring (0,0) 1 0.8", "ring (0,0) 0.6 0.4", "ring (0,0) 0.2 0",
        "area [(-0.6,-0.025) (0.6,-0.025) (0.6,0.025) (-0.6,0.025)]",
        "area [(-0.025,-0.6) (0.025,-0.6) (0.025,0.6) (-0.025,0.6)]"}},
      {"moire stops at the ring count",
       "6,1,0,1,0.1,0.1,1,0.02,0.4,0*",
       {},
       1,
       {"ring (1,0) 1 0.8", "area [(0.8,-0.01) (1.2,-0.01) (1.2,0.01) (0.8,0.01)]",
        "area [(0.99,-0.2) (1.01,-0.2) (1.01,0.2) (0.99,0.2)]"}},
  };
  for (const auto& c : cases) {
    const Expanded e = Expand(c.body, c.params, c.milsPerUnit);
    EXPECT_EQ(Joined(e.text), Joined(c.parts)) << c.what << ": " << c.body;
    EXPECT_TRUE(e.skipped.empty()) << c.what << ": " << e.skipped.front().first;
  }
}

// The thermal: four quarter pieces of the ring, each outside the cross of
// the gap's width and between the two circles, turned about the origin.
TEST(ReaderMacroTest, ThermalGivesFourQuarters) {
  const struct {
    const char* what;
    const char* body;
    double inner;  // inner radius, mils
    Point centre;  // the flash's centre after the turn
    double turn;
  } cases[] = {
      {"unturned", "7,0,0,0.1,0.07,0.015,0*", 35, {0, 0}, 0},
      {"turned 45", "7,0,0,0.1,0.07,0.015,45*", 35, {0, 0}, 45},
      {"inner circle within the cross", "7,0,0,0.1,0.02,0.03,0*", 0, {0, 0}, 0},
      {"off the origin, turned a quarter", "7,0.2,0,0.1,0.07,0.015,90*", 35, {0, 200}, 90},
  };
  for (const auto& c : cases) {
    const Expanded e = Expand(c.body, {}, 1000);
    ASSERT_EQ(e.parts.size(), 4u) << c.what;
    for (size_t k = 0; k < 4; ++k) {
      const Area* a = std::get_if<Area>(&e.parts[k].shape);
      ASSERT_NE(a, nullptr) << c.what;
      ASSERT_EQ(a->contours.size(), 1u);
      EXPECT_FALSE(e.parts[k].hole);
      EXPECT_GT(SignedArea2(a->contours[0]), 0) << c.what << ": counter-clockwise";
      for (Point p : a->contours[0]) {
        // Back to the thermal's own frame: quarter k lies between 90k and
        // 90(k+1) degrees.
        const Point q = Rotate({p.x - c.centre.x, p.y - c.centre.y}, -c.turn - 90.0 * static_cast<double>(k));
        const double r = std::hypot(q.x, q.y);
        EXPECT_LE(r, 50 + 1e-9) << c.what << " quarter " << k << " " << Pt(q);
        EXPECT_GE(q.x, 7.5 - 1e-9) << c.what << " quarter " << k << " " << Pt(q);
        EXPECT_GE(q.y, 7.5 - 1e-9) << c.what << " quarter " << k << " " << Pt(q);
        if (c.inner > 0) {
          EXPECT_GE(r, c.inner - 1e-9) << c.what << " quarter " << k << " " << Pt(q);
        }
      }
    }
  }
}

TEST(ReaderMacroTest, ExpressionsKeepPrecedenceAndParentheses) {
  const struct {
    const char* expr;
    std::vector<double> params;
    double value;
  } cases[] = {
      {"1+2x3", {}, 7},
      {"1+2X3", {}, 7},
      {"(1+2)x3", {}, 9},
      {"1.8+1X0+0.1", {}, 1.9},
      {"8/2/2", {}, 2},
      {"8-2-2", {}, 4},
      {"2-3+4", {}, 3},
      {"-2x-3", {}, 6},
      {"-(1+2)", {}, -3},
      {"--1", {}, 1},
      {"+1", {}, 1},
      {"0-$1", {2}, -2},
      {"$1-$2x$3", {10, 2, 3}, 4},
      {"$1/$2", {3, 4}, 0.75},
      {"$9+1", {1}, 1},
      {".5+1.", {}, 1.5},
      {"2x(3+(4-1)x2)/3", {}, 6},
      {" ( 1 + 2 ) x\n3 ", {}, 9},
  };
  for (const auto& c : cases) {
    const Expanded e = Expand(std::string("1,1,1,") + c.expr + ",0*", c.params);
    ASSERT_EQ(e.parts.size(), 1u) << c.expr;
    EXPECT_NEAR(std::get<Disc>(e.parts[0].shape).c.x, c.value, 1e-12) << c.expr;
  }
}

TEST(ReaderMacroTest, AssignmentsComputeInOrder) {
  // Each assignment sees the ones before it; a parameter may be replaced.
  const Expanded e = Expand("$3=$1x2+$2*\n$1 = $1/2*\n1,1,$3,$1,0*\n$3=0*1,1,1,$3,0*", {1, 0.5});
  EXPECT_EQ(Joined(e.text), Joined({"disc (0.5,0) 2.5", "disc (0,0) 1"}));
  // A round-cornered rectangle as older CAD programs write it, its corners
  // computed from the width, height, corner and turn parameters.
  const Expanded r = Expand(
      "21,1,$1-$3,$2,0,0,$4*21,1,$1,$2-$3,0,0,$4*$1=$1-$3*$2=$2-$3*$1=$1/2*$2=$2/2*"
      "$4=$1X$5*$5=$2X$5*$1=$1X$6*$2=$2X$6*1,1,$3,$1-$5,$4+$2*1,1,$3,$1+$5,$4-$2*"
      "$4=0-$4*$1=0-$1*1,1,$3,$1-$5,$4+$2*1,1,$3,$1+$5,$4-$2*",
      {0.1, 0.06, 0.03, 0, 0, 1}, 1000);
  EXPECT_EQ(Joined(r.text), Joined({"box (-35,-30) (35,30)", "box (-50,-15) (50,15)", "disc (35,15) 30",
                                    "disc (35,-15) 30", "disc (-35,15) 30", "disc (-35,-15) 30"}));
}

// KiCad writes a custom pad as one outline: its vertices as numbers in the
// macro, or (older versions) as the aperture's parameters.
TEST(ReaderMacroTest, LargeCustomPadOutlineDrawsAsItsOutline) {
  constexpr int kVertices = 500;
  std::vector<Point> star;  // millimetres, counter-clockwise
  for (int i = 0; i < kVertices; ++i) {
    const double a = 2 * kPi * i / kVertices, r = i % 2 ? 1.0 : 1.5;
    star.push_back({r * std::cos(a), r * std::sin(a)});
  }
  std::string inline_ = "0 Free polygon*\n4,1," + std::to_string(kVertices);
  std::string byParams = "4,1,$1";
  std::vector<double> params = {kVertices};
  for (int i = 0; i <= kVertices; ++i) {
    const Point p = star[static_cast<size_t>(i % kVertices)];
    char text[64];
    std::snprintf(text, sizeof text, ",%.6f,%.6f", p.x, p.y);
    inline_ += text;
    params.push_back(std::round(p.x * 1e6) / 1e6);
    params.push_back(std::round(p.y * 1e6) / 1e6);
    byParams += ",$" + std::to_string(2 * i + 2) + ",$" + std::to_string(2 * i + 3);
  }
  inline_ += ",0*\n";
  params.push_back(0);
  byParams += ",$" + std::to_string(params.size()) + "*";
  for (const Expanded& e : {Expand(inline_, {}, 1000 / 25.4), Expand(byParams, params, 1000 / 25.4)}) {
    ASSERT_EQ(e.parts.size(), 1u);
    const Area& a = std::get<Area>(e.parts[0].shape);
    EXPECT_TRUE(a.evenOdd);
    ASSERT_EQ(a.contours.size(), 1u);
    ASSERT_EQ(a.contours[0].size(), size_t{kVertices + 1});
    for (int i = 0; i <= kVertices; ++i) {
      const Point want = star[static_cast<size_t>(i % kVertices)];
      EXPECT_NEAR(a.contours[0][static_cast<size_t>(i)].x, want.x * 1000 / 25.4, 1e-3) << i;
      EXPECT_NEAR(a.contours[0][static_cast<size_t>(i)].y, want.y * 1000 / 25.4, 1e-3) << i;
    }
  }
  EXPECT_EQ(params.size(), 1004u);
}

// A damaged primitive is left out and counted by its kind; the rest of the
// flash stays. Nothing is read beyond the modifiers given.
TEST(ReaderMacroTest, DamagedPrimitivesAreSkippedAndCounted) {
  const struct {
    const char* what;
    const char* body;
    const char* kind;
  } cases[] = {
      {"outline claiming more points than given", "4,1,5,0,0,1,0,1,1,0,0*", "macro primitives with too few modifiers"},
      {"outline over the vertex limit", "4,1,5001,0,0,1,0,1,1,0,0,0*",
       "macro outlines with fewer than 3 or more than 5000 vertices"},
      {"outline with two vertices", "4,1,2,0,0,1,0,0,0,0*",
       "macro outlines with fewer than 3 or more than 5000 vertices"},
      {"outline count not whole", "4,1,3.5,0,0,1,0,1,1,0,0,0*",
       "macro outlines with fewer than 3 or more than 5000 vertices"},
      {"outline with no count", "4,1*", "macro primitives with too few modifiers"},
      {"polygon of two sides", "5,1,2,0,0,1,0*", "macro polygons with fewer than 3 or more than 1000 sides"},
      {"polygon of 1001 sides", "5,1,1001,0,0,1,0*", "macro polygons with fewer than 3 or more than 1000 sides"},
      {"circle short of a modifier", "1,1,0.5,0*", "macro primitives with too few modifiers"},
      {"circle of negative diameter", "1,1,0-1,0,0*", "macro primitives with a negative size or a degenerate outline"},
      {"division by zero", "1,1,1/0,0,0*", "macro primitives with non-finite numbers"},
      {"zero over zero", "1,1,1,0/0,0*", "macro primitives with non-finite numbers"},
      {"unknown primitive", "9,1,2,3*", "macro primitives of an unknown kind"},
      {"line of zero length", "20,1,0.2,1,1,1,1,0*", "macro vector lines of zero length"},
      {"thermal with the inner ring outside the outer", "7,0,0,0.1,0.2,0.01,0*",
       "macro primitives with a negative size or a degenerate outline"},
      {"thermal whose gap covers it", "7,0,0,0.1,0.05,0.2,0*",
       "macro primitives with a negative size or a degenerate outline"},
      {"moire beyond 100 rings", "6,0,0,100,0.1,0.1,1000,0,0,0*", "macro moire rings beyond the 100th"},
  };
  for (const auto& c : cases) {
    // The damaged primitive between two good ones.
    const Expanded e = Expand(std::string("1,1,1,0,0*") + c.body + "1,1,2,0,0*");
    ASSERT_EQ(e.skipped.size(), 1u) << c.what;
    EXPECT_EQ(e.skipped[0].first, c.kind) << c.what;
    EXPECT_EQ(e.skipped[0].second, 1) << c.what;
    ASSERT_GE(e.text.size(), 2u) << c.what;
    EXPECT_EQ(e.text.front(), "disc (0,0) 1") << c.what;
    EXPECT_EQ(e.text.back(), "disc (0,0) 2") << c.what;
  }
  // The moire keeps its first 100 rings and its cross hair.
  EXPECT_EQ(Expand("6,0,0,100,0.1,0.1,1000,0,0,0*").parts.size(), 102u);
}

TEST(ReaderMacroTest, SyntaxErrorsNameTheirStatement) {
  const std::string deep = std::string(kMaxExpressionDepth, '(') + "1" + std::string(kMaxExpressionDepth, ')');
  const std::string signs = std::string(kMaxExpressionDepth, '-') + "1";
  const struct {
    std::string body;
    size_t statement;  // the failing one; npos: the body parses
  } cases[] = {
      {"1,1,(2,0,0*", 0},
      {"1,1,0.5,0,0*\n$2==3*", 1},
      {"1,1,0.5,0,0*1,1,0.5,0,0,*", 1},
      {"0 comment*1,1,,0,0*", 1},
      {"1,1,2$,0,0*", 0},
      {"1,1,1.2.3,0,0*", 0},
      {"1,1,1e5,0,0*", 0},
      {"abc*", 0},
      {"$1=5x*", 0},
      {"$1 5*", 0},
      {"$99999=1*", 0},
      {"1,1,$,0,0*", 0},
      {"1,1,2)*", 0},
      {"1 1,2*", 0},
      {"1,1,1,0,0*" + std::string("1,1,(") + deep + ",0,0*", 1},
      {"1,1,-" + signs + ",0,0*", 0},
      {"1,1," + deep + ",0,0*", std::string::npos},
      {"1,1," + signs + ",0,0*", std::string::npos},
      {"*\n*0 only comments*", std::string::npos},
  };
  for (const auto& c : cases) {
    std::string error;
    size_t statement = 99;
    const std::optional<ApertureMacro> m = ApertureMacro::Parse(c.body, error, statement);
    if (c.statement == std::string::npos) {
      EXPECT_TRUE(m.has_value()) << c.body << ": " << error;
      continue;
    }
    EXPECT_FALSE(m.has_value()) << c.body;
    EXPECT_EQ(statement, c.statement) << c.body << ": " << error;
    EXPECT_FALSE(error.empty()) << c.body;
  }
}

TEST(ReaderMacroTest, StatementLimitHolds) {
  std::string body;
  for (int i = 0; i < kMaxMacroStatements; ++i) body += "$1=1*";
  std::string error;
  size_t statement = 0;
  EXPECT_TRUE(ApertureMacro::Parse(body, error, statement).has_value()) << error;
  body += "1,1,1,0,0*";
  EXPECT_FALSE(ApertureMacro::Parse(body, error, statement).has_value());
  EXPECT_NE(error.find("10000"), std::string::npos) << error;
}

TEST(ReaderMacroTest, PrimitiveCountBoundsTheParts) {
  std::string error;
  size_t statement = 0;
  const auto m = ApertureMacro::Parse("0 c*$2=1*1,1,1,0,0*7,0,0,1,0.5,0.1,0*6,0,0,1,0.1,0.1,3,0.05,1,0*", error,
                                      statement);
  ASSERT_TRUE(m.has_value()) << error;
  EXPECT_EQ(m->PrimitiveCount(), 1u + 4u + kMaxMoireRings + 2u);
  Parts parts;
  Counts skipped;
  ASSERT_TRUE(m->Expand({}, 1, parts, skipped, error));
  EXPECT_LE(parts.size(), m->PrimitiveCount());
  EXPECT_EQ(parts.size(), 1u + 4u + 3u + 2u);
}

// Any text: parsing and expanding never read or write out of bounds (run
// under the sanitizers), and whatever they keep is finite.
TEST(ReaderMacroTest, AnyTextIsSafe) {
  const uint32_t seed = 18;
  std::mt19937 rng(seed);
  constexpr char kAlphabet[] = "0123456789.,*$=+-xX/()  \n7421$1$2";
  const char* const kSeeds[] = {"4,1,3,$1,$2,1,0,1,1,0,0,$3*", "6,0,0,$1,$2,$3,$4,0.1,1,0*", "7,0,0,$1,$2,$3,$4*",
                                "5,1,$1,0,0,1,$2*", "$3=($1+$2)x$1*21,1,$3,$1,0,0,$2*"};
  for (int round = 0; round < 20000; ++round) {
    std::string body = kSeeds[static_cast<size_t>(round) % std::size(kSeeds)];
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < edits; ++k) {
      const size_t at = rng() % (body.size() + 1);
      if (rng() % 2 && !body.empty()) body.erase(std::min(at, body.size() - 1), 1);
      else body.insert(at, 1, kAlphabet[rng() % (sizeof kAlphabet - 1)]);
    }
    std::string error;
    size_t statement = 0;
    const auto m = ApertureMacro::Parse(body, error, statement);
    if (!m) continue;
    std::vector<double> params;
    for (int k = 0; k < 4; ++k) params.push_back(static_cast<double>(static_cast<int>(rng() % 2001) - 1000) / 100);
    Parts parts;
    Counts skipped;
    ASSERT_TRUE(m->Expand(params, 1000, parts, skipped, error)) << "seed " << seed << " round " << round;
    ASSERT_LE(parts.size(), m->PrimitiveCount()) << body;
    for (const auto& p : parts) ASSERT_TRUE(Sound(p.shape)) << "seed " << seed << " round " << round << ": " << body;
  }
}

}  // namespace
}  // namespace svga1024::board
