// Excellon drill files read into the board model: hand-made files of each
// feature with the objects they must give, the number formats the CAD
// programs write (and the one guessed when none is written), the errors with
// their lines, and gerbv's example drill files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "board/excellon.h"
#include "board/reader.h"

namespace svga1024::board {
namespace {

constexpr double kMm = 1000 / 25.4;  // mils per millimetre

// One placed object, every copy of a placement expanded, for comparing.
struct Placed {
  char kind = '?';  // 'o' hole, '-' slot or straight route, 'a' arc
  double x = 0, y = 0, x2 = 0, y2 = 0, width = 0;
  double sweep = 0;  // arcs
  uint32_t line = 0;
};

std::vector<Placed> PlacedObjects(const Layer& layer) {
  std::vector<Placed> out;
  for (const Placement& p : layer.placements) {
    EXPECT_TRUE(p.map.Identity());
    for (uint32_t i = 0; i < p.nx; ++i)
      for (uint32_t j = 0; j < p.ny; ++j) {
        const Point d = p.Offset(i, j);
        for (const Object& o : layer.blocks[p.block].objects) {
          EXPECT_EQ(o.source, Source::Drill);
          Placed q;
          q.line = o.line;
          if (const auto* disc = std::get_if<Disc>(&o.shape)) {
            q = {'o', disc->c.x + d.x, disc->c.y + d.y, 0, 0, disc->diameter, 0, o.line};
          } else if (const auto* t = std::get_if<RoundTrace>(&o.shape)) {
            q = {'-', t->a.x + d.x, t->a.y + d.y, t->b.x + d.x, t->b.y + d.y, t->width, 0, o.line};
          } else if (const auto* a = std::get_if<Arc>(&o.shape)) {
            // An arc by its two ends.
            constexpr double kRad = 3.14159265358979323846 / 180;
            const double e = (a->startDeg + a->sweepDeg) * kRad, s = a->startDeg * kRad;
            q = {'a',
                 a->c.x + a->radius * std::cos(s) + d.x,
                 a->c.y + a->radius * std::sin(s) + d.y,
                 a->c.x + a->radius * std::cos(e) + d.x,
                 a->c.y + a->radius * std::sin(e) + d.y,
                 a->width,
                 a->sweepDeg,
                 o.line};
          }
          out.push_back(q);
        }
      }
  }
  return out;
}

std::string Show(const std::vector<Placed>& v) {
  std::ostringstream s;
  for (const Placed& p : v) {
    s << p.kind << " " << p.x << "," << p.y;
    if (p.kind != 'o') s << " -> " << p.x2 << "," << p.y2;
    if (p.kind == 'a') s << " sweep " << p.sweep;
    s << " w" << p.width << " (line " << p.line << ")\n";
  }
  return s.str();
}

bool Near(double a, double b) { return std::fabs(a - b) < 1e-6; }

void ExpectObjects(const std::string& name, const std::string& file, const std::vector<Placed>& want,
                   const ReadOptions& options = {}) {
  SCOPED_TRACE(name + ":\n" + file);
  const ReadResult r = ReadLayer(file, name + ".drl", options);
  ASSERT_TRUE(r.ok) << FormatError(name, r.error);
  const std::vector<Placed> got = PlacedObjects(r.layer);
  ASSERT_EQ(got.size(), want.size()) << "got:\n" << Show(got) << "want:\n" << Show(want);
  for (size_t i = 0; i < got.size(); ++i) {
    const Placed &g = got[i], &w = want[i];
    const bool same = g.kind == w.kind && Near(g.x, w.x) && Near(g.y, w.y) && Near(g.width, w.width) &&
                      (g.kind == 'o' || (Near(g.x2, w.x2) && Near(g.y2, w.y2))) &&
                      (g.kind != 'a' || Near(g.sweep, w.sweep)) && (w.line == 0 || g.line == w.line);
    EXPECT_TRUE(same) << "object " << i << ": got\n" << Show({g}) << "want\n" << Show({w});
  }
}

Placed HoleAt(double x, double y, double d, uint32_t line = 0) { return {'o', x, y, 0, 0, d, 0, line}; }
Placed SlotOf(double x, double y, double x2, double y2, double w) { return {'-', x, y, x2, y2, w, 0, 0}; }
Placed ArcOf(double x, double y, double x2, double y2, double sweep, double w) {
  return {'a', x, y, x2, y2, w, sweep, 0};
}

struct Case {
  const char* name;
  const char* file;
  std::vector<Placed> objects;
};

// Holes in the number formats that CAD programs write.
TEST(ExcellonTest, HolesInEachNumberFormat) {
  const Case cases[] = {
      {"inch, trailing zeros kept, 2:4 by default",
       "M48\nINCH,TZ\nT1C0.020\n%\nT1\nX012345Y-0100\nX5\nM30\n",
       {HoleAt(1234.5, -10, 20, 6), HoleAt(0.5, -10, 20, 7)}},
      {"inch, leading zeros kept: digits align left against two integer digits",
       "M48\nINCH,LZ\nT1C0.020\n%\nT1\nX0123Y01\nM30\n",
       {HoleAt(1230, 1000, 20)}},
      {"EasyEDA: INCH,LZ with ;FILE_FORMAT=2:4",
       "M48\n;TYPE=PLATED\n;FILE_FORMAT=2:4\nINCH,LZ\nT01C0.0300\n%\nT01\nX0152Y00455\nX03035Y0166\nM30\n",
       {HoleAt(1520, 455, 30), HoleAt(3035, 1660, 30)}},
      {"Altium 2:5, leading zeros kept",
       "M48\n;FILE_FORMAT=2:5\nINCH,LZ\nT1F00S00C0.0280\n%\nT01\nX0123456Y01\nM30\n",
       {HoleAt(1234.56, 1000, 28)}},
      {"Eagle: METRIC,TZ,000.000 and M71",
       "M48\n;GenerationSoftware,Autodesk,EAGLE,9.6.2*%\nFMAT,2\nICI,OFF\nMETRIC,TZ,000.000\nT1C0.600\n%\nG90\nM71\n"
       "T1\nX11430Y2540\nM30\n",
       {HoleAt(450, 100, 0.6 * kMm)}},
      {"a digit picture without zero mode: METRIC,0000.00",
       "M48\nMETRIC,0000.00\nT1C1.0\n%\nT1\nX1270Y-254\nM30\n",
       {HoleAt(500, -100, kMm)}},
      {"KiCad decimal",
       "M48\n; DRILL file {KiCad 6.0.0} date x\n; FORMAT={-:-/ absolute / metric / decimal}\nFMAT,2\nMETRIC\n"
       "T1C0.800\n%\nG90\nG05\nT1\nX12.7Y-2.54\nX25.4Y0\nX50\nT0\nM30\n",
       {HoleAt(500, -100, 0.8 * kMm), HoleAt(1000, 0, 0.8 * kMm), HoleAt(50 * kMm, 0, 0.8 * kMm)}},
      {"KiCad 2:4 inch keeping all zeros",
       "M48\n;FORMAT={2:4/ absolute / inch / keep zeros}\nFMAT,2\nINCH,TZ\nT1C0.015\n%\nG90\nG05\nM72\nT1\n"
       "X014750Y036500\nT0\nM30\n",
       {HoleAt(1475, 3650, 15)}},
      {"KiCad 3:3 metric, trailing zeros suppressed",
       "M48\n;FORMAT={3:3/ absolute / metric / suppress trailing zeros}\nMETRIC\nT1C1.0\n%\nT1\nX0127Y-00254\nM30\n",
       {HoleAt(500, -100, kMm)}},
      {"Mentor's format comment",
       "; Format  : 3.3 / Absolute / MM / Leading\nM48\nMETRIC,TZ\nFMAT,2\nICI,OFF\nT03C0.8000\n%\nM71\nG90\n"
       "G93X0Y0\nT03\nX2540Y12700\nM30\n",
       {HoleAt(100, 500, 0.8 * kMm)}},
      {"decimal points without a stated format",
       "M48\nMETRIC,TZ\nT1C0.300\n%\nG90\nG05\nT1\nX41.7Y-51.7\nX-2.54Y.254\nT0\nM30\n",
       {HoleAt(41.7 * kMm, -51.7 * kMm, 0.3 * kMm), HoleAt(-100, 10, 0.3 * kMm)}},
      {"units given only by M71 in the body, for the header's tools too",
       ";PARTNO x\nM48\nT01C.864\nR,H\n/\n%\nG90\nM71\nG93X000000Y000000\nG05\nT01\nX12700Y2540\nM30\n",
       {HoleAt(500, 100, 0.864 * kMm)}},
      {"no header: a tool table in the body, feeds and speeds ignored",
       "%\nT1C0.028F200S100\nX002250Y002300\nT2C0.034F200S100\nX010000Y-002200\nM30\n",
       {HoleAt(225, 230, 28), HoleAt(1000, -220, 34)}},
      {"signs, modal coordinates, tool changes and T0 unload",
       "M48\nINCH,TZ\nT1C0.010\nT2C0.020\n%\nT01\nX+001000Y-000500\nY000500\nT02\nX-002000\nT0\nM30\n",
       {HoleAt(100, -50, 10), HoleAt(100, 50, 10), HoleAt(-200, 50, 20)}},
      {"a tool 0 the file gives a size is a tool",
       "G90\nM72\nM48\nT0C0.006\nT1C0.012\n%\nG90\nM72\nM48\n%\nT0\nX35790Y26070\nT1\nX31380\nM30\n",
       {HoleAt(3579, 2607, 6), HoleAt(3138, 2607, 12)}},
      {"a tool number with its compensation index (T0101)",
       "M48\nINCH,TZ\nT01C0.050\n%\nT0101\nX010000Y010000\nM30\n",
       {HoleAt(1000, 1000, 50)}},
      {"incremental positions (G91), then absolute",
       "M48\nINCH,TZ\nT1C0.010\n%\nT1\nX010000Y010000\nG91\nX001000\nY-002000\nG90\nX0Y0\nM30\n",
       {HoleAt(1000, 1000, 10), HoleAt(1100, 1000, 10), HoleAt(1100, 800, 10), HoleAt(0, 0, 10)}},
      {"incremental input set in the header (ICI,ON)",
       "M48\nINCH,TZ\nICI,ON\nT1C0.010\n%\nT1\nX001000\nX001000Y001000\nM30\n",
       {HoleAt(100, 0, 10), HoleAt(200, 100, 10)}},
      {"CR LF line ends, comments and blank lines",
       "M48\r\n; a comment\r\nINCH,TZ\r\n\r\nT1C0.010\r\n%\r\nT1\r\nX001000Y002000 ; a hole\r\nM30\r\n",
       {HoleAt(100, 200, 10, 8)}},
      {"CR alone ends the lines", "M48\rINCH,TZ\rT1C0.010\r%\rT1\rX001000Y002000\rM30\r", {HoleAt(100, 200, 10, 6)}},
      {"units switched in the body",
       "M48\nINCH,TZ\nT1C0.010\n%\nT1\nX001000Y0\nM71\nX2540Y0\nM30\n",
       {HoleAt(100, 0, 10), HoleAt(100, 0, 10)}},
  };
  for (const Case& c : cases) ExpectObjects(c.name, c.file, c.objects);
}

TEST(ExcellonTest, SlotsRoutesAndRepeats) {
  const Case cases[] = {
      {"G85 slot, then a hole where it ends is the next position",
       "M48\nINCH,TZ\nT1C0.5\n%\nG90\nT1\nX0Y0G85X5000Y0\nY1000\nM30\n",
       {SlotOf(0, 0, 500, 0, 500), HoleAt(500, 100, 500)}},
      {"G85 slot in incremental mode: the far end from the near one",
       "M48\nINCH,TZ\nT1C0.1\n%\nT1\nG91\nX1000Y1000G85X1000Y0\nM30\n",
       {SlotOf(100, 100, 200, 100, 100)}},
      {"routed slot: G00 travels, M15 plunges, G01 cuts, M16 lifts, G05 drills again",
       "M48\nMETRIC\nT1C1.0\n%\nG90\nG05\nT1\nG00X0.Y0.\nM15\nG01X2.54Y0.\nY2.54\nM16\nG00X25.4Y0.\nG01X50.8\n"
       "G05\nX0Y25.4\nM30\n",
       {SlotOf(0, 0, 100, 0, kMm), SlotOf(100, 0, 100, 100, kMm), HoleAt(0, 1000, kMm)}},
      {"routing without M15 cuts (tracespace's fixtures)",
       "M48\nINCH,TZ\nT1C0.25\n%\nG90\nT1\nG00X0Y0\nG01X2500Y2500\nG01X5000Y0\nM30\n",
       {SlotOf(0, 0, 250, 250, 250), SlotOf(250, 250, 500, 0, 250)}},
      {"arcs by radius (A) and by centre (I, J), clockwise and counter-clockwise",
       "M48\nINCH,TZ\nT1C0.25\n%\nG90\nT1\nG00X0Y0\nG02X2500Y2500A2500\nG03X5000Y5000A2500\nG00X7500Y0\n"
       "G02X10000Y2500I2500J0\nG03X12500Y5000I0J2500\nM30\n",
       {ArcOf(0, 0, 250, 250, -90, 250), ArcOf(250, 250, 500, 500, 90, 250), ArcOf(750, 0, 1000, 250, -90, 250),
        ArcOf(1000, 250, 1250, 500, 90, 250)}},
      {"a full circle: an arc back to its start about I, J, with or without its end written",
       "M48\nINCH,TZ\nT1C0.01\n%\nT1\nG00X1000Y0\nM15\nG03X1000Y0I-1000J0\nG02I0J1000\nM17\nM30\n",
       {ArcOf(100, 0, 100, 0, 360, 10), ArcOf(100, 0, 100, 0, -360, 10)}},
      {"a G85 slot from where the last hole was",
       "M48\nINCH,TZ\nT1C0.1\n%\nT1\nX1000Y1000\nG85X2000Y1000\nM30\n",
       {HoleAt(100, 100, 100), SlotOf(100, 100, 200, 100, 100)}},
      {"repeats: R holes stepped from the last one, the position moves to the last",
       "M48\nINCH,TZ\nT01C0.0300\n%\nT01\nX010000Y010000\nR3X001000\nR2Y002000\nX020000Y020000\nG91\nX001000\n"
       "R2X001000Y001000\nM30\n",
       {HoleAt(1000, 1000, 30), HoleAt(1100, 1000, 30), HoleAt(1200, 1000, 30), HoleAt(1300, 1000, 30),
        HoleAt(1300, 1200, 30), HoleAt(1300, 1400, 30), HoleAt(2000, 2000, 30), HoleAt(2100, 2000, 30),
        HoleAt(2200, 2100, 30), HoleAt(2300, 2200, 30)}},
  };
  for (const Case& c : cases) ExpectObjects(c.name, c.file, c.objects);
}

// A long repeat is one placement of one hole, its copies counted as drawn.
TEST(ExcellonTest, LongRepeatsArePlacements) {
  const std::string file = "M48\nINCH,TZ\nT1C0.010\n%\nT1\nX0Y0\nR1000X000100\nX-010000Y0\nM30\n";
  const ReadResult r = ReadLayer(file, "r.drl");
  ASSERT_TRUE(r.ok) << FormatError("r.drl", r.error);
  EXPECT_EQ(r.layer.ObjectCount(), 1002u);
  EXPECT_LE(r.layer.blocks.size(), 4u);
  const std::vector<Placed> got = PlacedObjects(r.layer);
  ASSERT_EQ(got.size(), 1002u);
  EXPECT_TRUE(Near(got[1].x, 10) && Near(got[1000].x, 10000)) << Show({got[1], got[1000]});
  EXPECT_TRUE(Near(got[1001].x, -1000));
  EXPECT_TRUE(Near(r.layer.extent.xMax, 10005));

  ReadOptions few;
  few.maxObjects = 500;
  const ReadResult limited = ReadLayer(file, "r.drl", few);
  ASSERT_FALSE(limited.ok);
  EXPECT_EQ(limited.error.kind, ReadErrorKind::Limit);
  EXPECT_EQ(limited.error.line, 7u);
  EXPECT_NE(limited.error.message.find("--max-objects"), std::string::npos) << limited.error.message;

  // The copies' reach is checked where they land, before anything is
  // expanded.
  const ReadResult outside = ReadLayer("M48\nINCH,TZ\nT1C0.010\n%\nT1\nX0Y0\nR4000000000X010000\nM30\n", "r.drl");
  ASSERT_FALSE(outside.ok);
  EXPECT_EQ(outside.error.line, 7u);
  const ReadResult far = ReadLayer("M48\nINCH,TZ\nT1C0.010\n%\nT1\nX0Y0\nR400X010000\nM30\n", "r.drl");
  ASSERT_FALSE(far.ok);
  EXPECT_EQ(far.error.kind, ReadErrorKind::Range);
  EXPECT_EQ(far.error.line, 7u);
}

struct ErrorCase {
  const char* name;
  const char* file;
  ReadErrorKind kind;
  uint32_t line;
  const char* says;
};

TEST(ExcellonTest, ErrorsNameTheirLine) {
  const ErrorCase cases[] = {
      {"a second decimal point", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX1.2.3Y0\nM30\n", ReadErrorKind::Syntax, 6,
       "bad number after X"},
      {"a sign without digits", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX0Y-\nM30\n", ReadErrorKind::Syntax, 6,
       "bad number after Y"},
      {"the file ends right after an X", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX0Y0\nX", ReadErrorKind::Syntax, 7,
       "bad number after X"},
      {"the file ends right after a Y", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nY", ReadErrorKind::Syntax, 6,
       "bad number after Y"},
      {"more digits than the stated format", "M48\n;FILE_FORMAT=2:4\nINCH,TZ\nT1C0.02\n%\nT1\nX1234567Y0\nM30\n",
       ReadErrorKind::Syntax, 7, "X1234567 has 7 digits; the 2:4 format allows 6"},
      {"a wrapping number, format stated", "M48\n;FILE_FORMAT=2:4\nINCH,LZ\nT1C0.02\n%\nT1\nX4294967297\nM30\n",
       ReadErrorKind::Syntax, 7, "has 10 digits"},
      {"a wrapping number, format not stated: far outside", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX4294967297\nM30\n",
       ReadErrorKind::Range, 6, "lies outside +-32.767 in"},
      {"more digits than any number holds", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX1234567890123456789012\nM30\n",
       ReadErrorKind::Syntax, 6, "bad number"},
      {"a bad tool number", "M48\nINCH,TZ\nT1C0.02\n%\nT-1\nM30\n", ReadErrorKind::Syntax, 5, "bad number after T"},
      {"a bad tool size", "M48\nINCH,TZ\nT1C\n%\nT1\nX0Y0\nM30\n", ReadErrorKind::Syntax, 3, "bad number after C"},
      {"a bad repeat count", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX0Y0\nR-2X0100\nM30\n", ReadErrorKind::Syntax, 7,
       "bad repeat count"},
      {"a hole outside the world", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX0Y0\nX400000Y0\nM30\n", ReadErrorKind::Range, 7,
       "lies outside +-32.767 in"},
      {"a header and no holes", "M48\nINCH,TZ\nT01F00S00C0.020\n%\nM30\n", ReadErrorKind::Empty, 0,
       "no drawable object"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadResult r = ReadLayer(c.file, "e.drl");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.kind, c.kind) << r.error.message;
    EXPECT_EQ(r.error.line, c.line) << r.error.message;
    EXPECT_NE(r.error.message.find(c.says), std::string::npos) << r.error.message;
  }
  EXPECT_EQ(FormatError("e.drl", ReadLayer("M48\nINCH,TZ\nT1C0.02\n%\nT1\nX1..\n", "e.drl").error),
            "e.drl:6: bad number after X in \"X1..\"");
}

// Tools that a file uses without a size: older CAD programs keep the tool
// table in a file of its own and the drill file holds only the holes. The
// holes are drawn at a usual drill size with a warning and a count, since
// refusing the file would lose every hole.
TEST(ExcellonTest, ToolsWithoutASizeWarn) {
  const ReadResult r = ReadLayer("%\nT01\nX009421Y004444\nX007221Y006645\nT02\nX009280Y000526\nT01\nX0Y0\nM30\n",
                                 "n.drl");
  ASSERT_TRUE(r.ok) << r.error.message;
  EXPECT_EQ(r.layer.warnings, 2);
  ASSERT_EQ(r.layer.messages.size(), 2u);
  EXPECT_EQ(r.layer.messages[0], "line 2: tool T1 is used but never given a size; its holes are drawn 24 mil across");
  ASSERT_EQ(r.layer.approximated.size(), 1u);
  EXPECT_EQ(r.layer.approximated[0].second, 4);
  for (const Placed& p : PlacedObjects(r.layer)) EXPECT_EQ(p.width, 24);

  const ReadResult none = ReadLayer("M48\nINCH,TZ\nT1C0.010\n%\nX0Y0\nT1\nX1000\nT0\nX2000\nM30\n", "n.drl");
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.layer.warnings, 1);
  ASSERT_EQ(none.layer.approximated.size(), 1u);
  EXPECT_EQ(none.layer.approximated[0].second, 2);
}

TEST(ExcellonTest, EndCodeAndStrictReading) {
  const std::string body = "M48\nINCH,TZ\nT1C0.010\n%\nT1\nX0Y0\n";
  const ReadResult cut = ReadLayer(body, "c.drl");
  ASSERT_TRUE(cut.ok);
  EXPECT_FALSE(cut.layer.complete);
  for (const char* end : {"M30\nX999999Y999999\n", "M00\nX999999Y999999\n", "M30"}) {
    const ReadResult whole = ReadLayer(body + end, "c.drl");
    ASSERT_TRUE(whole.ok) << end << ": " << whole.error.message;  // nothing after the end is read
    EXPECT_TRUE(whole.layer.complete) << end;
    EXPECT_EQ(whole.layer.ObjectCount(), 1u);
  }
  ReadOptions strict;
  strict.strict = true;
  const ReadResult refused = ReadLayer(body, "c.drl", strict);
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error.kind, ReadErrorKind::Truncated);
}

TEST(ExcellonTest, WarningsForWhatIsNotDrawn) {
  const ReadResult r = ReadLayer(
      "M48\nINCH,TZ\nFOO,1\nT1C0.010\n%\nT1\nX0Y0\nM97,TEXT\nG84X1000\nM25\nX1000Y0\nM01\nM02X1000Y0\nM08\nG93X1000Y0\n"
      "X1000Y1000P5\nM30\n",
      "w.drl");
  ASSERT_TRUE(r.ok) << r.error.message;
  EXPECT_EQ(r.layer.ObjectCount(), 3u);
  EXPECT_EQ(r.layer.warnings, 5) << ::testing::PrintToString(r.layer.messages);
  EXPECT_FALSE(r.layer.skipped.empty());
}

// Where nothing states the digits, the format that puts the holes on the
// board's other layers wins; without other layers, the usual one.
TEST(ExcellonTest, UnstatedFormatsAreGuessedFromTheBoard) {
  // Three decimals (Protel's 2:3 written as INCH,TZ without its comment).
  const std::string file = "M48\nINCH,TZ\nT1C0.020\n%\nT1\nX1000Y2000\nX3000Y1500\nX4000Y1000\nM30\n";
  const ReadResult alone = ReadLayer(file, "g.drl");
  ASSERT_TRUE(alone.ok);
  EXPECT_TRUE(Near(alone.layer.extent.xMax, 410));
  ASSERT_FALSE(alone.layer.notes.empty());
  EXPECT_NE(alone.layer.notes[0].find("2:4"), std::string::npos) << alone.layer.notes[0];
  EXPECT_NE(alone.layer.notes[0].find("no other layer"), std::string::npos) << alone.layer.notes[0];

  ReadOptions o;
  o.board = {500, 500, 4500, 3500};
  const ReadResult fitted = ReadLayer(file, "g.drl", o);
  ASSERT_TRUE(fitted.ok);
  EXPECT_TRUE(Near(fitted.layer.extent.xMax, 4010)) << fitted.layer.extent.xMax;
  EXPECT_NE(fitted.layer.notes[0].find("2:3"), std::string::npos) << fitted.layer.notes[0];
  EXPECT_NE(fitted.layer.notes[0].find("guessed"), std::string::npos) << fitted.layer.notes[0];
  EXPECT_NE(fitted.layer.notes[0].find("3 of 3"), std::string::npos) << fitted.layer.notes[0];

  // A stated format is never second-guessed.
  const std::string stated = "M48\n;FILE_FORMAT=2:4\nINCH,TZ\nT1C0.020\n%\nT1\nX1000Y2000\nX3000Y1500\nM30\n";
  const ReadResult kept = ReadLayer(stated, "g.drl", o);
  ASSERT_TRUE(kept.ok);
  EXPECT_TRUE(Near(kept.layer.extent.xMax, 310));
  EXPECT_NE(kept.layer.notes[0].find("FILE_FORMAT=2:4"), std::string::npos) << kept.layer.notes[0];

  // Without other layers, a format that puts most holes outside the world
  // gives way to one that does not; a stray hole does not.
  const ReadResult scaled = ReadLayer("M48\nINCH,TZ\nT1C0.02\n%\nT1\nX400000Y300000\nX410000Y310000\nM30\n", "g.drl");
  ASSERT_TRUE(scaled.ok) << scaled.error.message;
  EXPECT_TRUE(Near(scaled.layer.extent.xMax, 4110)) << scaled.layer.notes[0];
  EXPECT_NE(scaled.layer.notes[0].find("2:5"), std::string::npos) << scaled.layer.notes[0];

  // Nothing stated at all, numbers with leading zeros kept: the board tells.
  const std::string bare = "%\nT1\nX012Y008\nX03Y015\nX025Y02\nM30\n";
  const ReadResult lz = ReadLayer(bare, "g.drl", o);
  ASSERT_TRUE(lz.ok);
  EXPECT_TRUE(Near(lz.layer.extent.xMax, 3012)) << lz.layer.notes[0];
  EXPECT_NE(lz.layer.notes[0].find("LZ"), std::string::npos) << lz.layer.notes[0];
}

struct RoleCase {
  const char* name;
  const char* file;
  Role role;
  const char* reason;
};

TEST(ExcellonTest, PlatingFromCommentsAndAttributes) {
  const RoleCase cases[] = {
      {"x.txt", "M48\n;TYPE=PLATED\nINCH,LZ\nT1C0.02\n%\nT1\nX01Y01\nM30\n", Role::PlatedDrill, ";TYPE=PLATED"},
      {"x.txt", "M48\n;TYPE=NON_PLATED\nINCH,LZ\nT1C0.02\n%\nT1\nX01Y01\nM30\n", Role::NonPlatedDrill,
       ";TYPE=NON_PLATED"},
      {"x.txt", "M48\n;TYPE=PLATED\nT1C0.02\n;TYPE=NON_PLATED\nT2C0.03\n%\nT1\nX01Y01\nM30\n", Role::Drill,
       "mixed plating"},
      {"board-PTH.drl", "M48\n; #@! TF.FileFunction,NonPlated,1,2,NPTH\nMETRIC\nT1C1.0\n%\nT1\nX1.0Y1.0\nM30\n",
       Role::NonPlatedDrill, "file function NonPlated,1,2,NPTH"},
      {"board.drl", "M48\n; #@! TF.FileFunction,MixedPlating,1,2\nMETRIC\nT1C1.0\n%\nT1\nX1.0Y1.0\nM30\n", Role::Drill,
       "file function MixedPlating,1,2"},
      {"board-NPTH.drl", "M48\nMETRIC\nT1C1.0\n%\nT1\nX1.0Y1.0\nM30\n", Role::NonPlatedDrill, "KiCad layer NPTH"},
      {"data.xyz", "M48\nMETRIC\nT1C1.0\n%\nT1\nX1.0Y1.0\nM30\n", Role::Drill, "an Excellon file"},
  };
  for (const RoleCase& c : cases) {
    SCOPED_TRACE(c.file);
    const ReadResult r = ReadLayer(c.file, c.name);
    ASSERT_TRUE(r.ok) << r.error.message;
    EXPECT_EQ(r.layer.role.role, c.role) << r.layer.role.reason;
    EXPECT_NE(r.layer.role.reason.find(c.reason), std::string::npos) << r.layer.role.reason;
  }
  const ReadResult a = ReadLayer("M48\n; #@! TF.FileFunction,Plated,1,4,PTH\nMETRIC\nT1C1\n%\nT1\nX1.Y1.\nM30\n",
                                 "a.drl");
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.layer.attributes.size(), 1u);
  EXPECT_EQ(a.layer.attributes[0].first, ".FileFunction");
  EXPECT_EQ(a.layer.attributes[0].second, "Plated,1,4,PTH");
}

TEST(ExcellonTest, SniffingTellsDrillFilesFromOthers) {
  struct Sniff {
    const char* bytes;
    bool excellon;
  };
  const Sniff cases[] = {
      {"M48\nINCH,TZ\nT1C0.02\n%\nT1\nX0Y0\nM30\n", true},
      {"M48\n;FILE_FORMAT=2:4\nINCH,LZ\n", true},
      {"%\nT1C0.028F200S100\nX002250Y002300\nM30\n", true},
      {"%\nT01\nX006272Y001092\nX006354Y001093\nT02\nX008091Y001754\nM30\n", true},
      {"METRIC,TZ\nT1C0.300\n%\nG90\nG05\nT1\nX41.7Y-51.7\n", true},
      {"M48\n;GenerationSoftware,Autodesk,EAGLE,9.6.2*%\n;CreationDate,2021*%\nFMAT,2\nMETRIC,TZ,000.000\n", true},
      {"G04 a Gerber file*\n%FSLAX23Y23*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX0Y0D02*\nX100Y100D01*\nM02*\n", false},
      {"X0Y0D02*\nX100Y100D01*\nX200Y100D01*\n", false},
      {"This is a README.\nIt describes the board.\nX marks the spot.\n", false},
      {"Designator,Mid X,Mid Y\nU1,100,200\n", false},
      {"T\x01T\x00\x02#v  2  s k", false},
      {"", false},
      {"X", false},
  };
  for (const Sniff& c : cases) EXPECT_EQ(LooksLikeExcellon(c.bytes), c.excellon) << c.bytes;
}

// Damaged bytes anywhere end in a layer or an error, never a hang or a
// fault: every prefix of a file with each feature, and each byte of it
// replaced.
TEST(ExcellonTest, DamagedFilesEndCleanly) {
  const std::string file =
      "M48\n;FILE_FORMAT=2:4\nINCH,LZ\nT1C0.02\nT2C0.04\n%\nT1\nX01Y01\nR5X001\nG85X02Y02\nT2\nG00X0Y0\nM15\n"
      "G01X01\nG02X02Y01A005\nG03X01Y01I-005J0\nM16\nG05\nG91\nX001\nG90\nM30\n";
  for (size_t n = 0; n <= file.size(); ++n) {
    const ReadResult r = ReadLayer(file.substr(0, n), "d.drl");
    if (r.ok) {
      EXPECT_GT(r.layer.ObjectCount(), 0u);
    }
  }
  for (size_t i = 0; i < file.size(); ++i)
    for (char c : {'\0', 'X', '9', '-', '.', '%', ';', 'R', '\n'}) {
      std::string damaged = file;
      damaged[i] = c;
      const ReadResult r = ReadLayer(damaged, "d.drl");
      if (!r.ok) {
        EXPECT_FALSE(r.error.message.empty());
      }
    }
}

// The lines of plain holes take a quicker path than other commands; the
// same lines read through the general one (after a block number, N1) must
// give the same objects to the bit, in every number format, for digits read
// eight at a time and one by one, and at the very end of the buffer.
TEST(ExcellonTest, PlainHoleLinesReadAsTheGeneralPath) {
  struct Format {
    const char* header;
    int total;         // digits a number may have
    int significant;   // of them not leading zeros, so that holes stay in the world
    bool leadingZero;  // LZ: the first digit is a leading zero
    bool points;       // numbers written with points
  };
  const Format formats[] = {
      {"M48\n;FILE_FORMAT=2:4\nINCH,TZ\nT1C0.02\n%\nT1\n", 6, 5, false, false},
      {"M48\n;FILE_FORMAT=2:5\nINCH,LZ\nT1C0.02\n%\nT1\n", 7, 6, true, false},
      {"M48\nMETRIC,TZ,000.000\nT1C0.2\n%\nT1\n", 6, 5, false, false},
      {"M48\nINCH\nT1C0.02\n%\nT1\n", 16, 5, false, false},  // digits not stated: any count
      {"M48\n; FORMAT={-:-/ absolute / metric / decimal}\nMETRIC\nT1C0.2\n%\nT1\n", 14, 2, false, true},
      {"M48\n;FILE_FORMAT=3:3\nMETRIC,TZ\nICI,ON\nT1C0.2\n%\nT1\n", 6, 3, false, false},
  };
  for (size_t f = 0; f < std::size(formats); ++f) {
    const Format& format = formats[f];
    const uint32_t seed = 1234u + static_cast<uint32_t>(f);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", format " + format.header);
    uint32_t state = seed;
    auto next = [&](int n) {
      state = state * 1664525u + 1013904223u;
      return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
    };
    auto number = [&] {
      std::string t;
      if (next(3) == 0) t += next(2) != 0 ? '-' : '+';
      const int significant = 1 + next(format.significant);
      const int zeros = (format.leadingZero ? 1 : 0) + next(format.total - significant + (format.leadingZero ? 0 : 1));
      std::string digits(static_cast<size_t>(zeros), '0');
      for (int d = 0; d < significant; ++d) digits += static_cast<char>('0' + next(10));
      if (format.points && next(5) != 0) digits.insert(static_cast<size_t>(zeros + next(significant + 1)), 1, '.');
      return t + digits;
    };
    std::string plain = format.header, general = format.header;
    for (int k = 0; k < 3000; ++k) {
      std::string line;
      const int which = next(4);
      if (which != 2) {
        line += 'X';
        line += number();
      }
      if (which != 1) {
        line += 'Y';
        line += number();
      }
      plain += line;
      plain += '\n';
      general += "N1";
      general += line;
      general += '\n';
    }
    // The last line ends the buffer, with no end code after it.
    plain += "X01Y02";
    general += "N1X01Y02";
    const ReadResult a = ReadLayer(plain, "a.drl"), b = ReadLayer(general, "b.drl");
    ASSERT_TRUE(a.ok) << FormatError("a.drl", a.error);
    ASSERT_TRUE(b.ok) << FormatError("b.drl", b.error);
    const std::vector<Placed> pa = PlacedObjects(a.layer), pb = PlacedObjects(b.layer);
    ASSERT_EQ(pa.size(), 3001u);
    ASSERT_EQ(pb.size(), 3001u);
    for (size_t i = 0; i < pa.size(); ++i)
      ASSERT_TRUE(pa[i].x == pb[i].x && pa[i].y == pb[i].y && pa[i].width == pb[i].width && pa[i].line == pb[i].line)
          << "line " << pa[i].line << ": " << Show({pa[i]}) << " against " << Show({pb[i]});
  }
}

// Every Excellon file among gerbv's examples reads (skipped when they are
// not installed).
TEST(ExcellonTest, GerbvExampleDrillFilesRead) {
  const std::filesystem::path root = "/usr/share/doc/gerbv/examples";
  if (!std::filesystem::is_directory(root)) GTEST_SKIP() << "gerbv's examples are not installed (./setup --peers)";
  int read = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (SniffKind(bytes.str()) != FileKind::Excellon) continue;
    SCOPED_TRACE(entry.path().string());
    const ReadResult r = ReadLayer(bytes.str(), entry.path().string());
    ++read;
    // A drill file of a board without such holes holds its header alone.
    if (!r.ok && r.error.kind == ReadErrorKind::Empty) continue;
    ASSERT_TRUE(r.ok) << FormatError(entry.path().string(), r.error);
    EXPECT_TRUE(r.layer.complete);
    EXPECT_NE(r.layer.role.role, Role::Unknown);
    EXPECT_EQ(r.layer.warnings, 0) << ::testing::PrintToString(r.layer.messages);
  }
  EXPECT_GE(read, 11);
}

}  // namespace
}  // namespace svga1024::board
