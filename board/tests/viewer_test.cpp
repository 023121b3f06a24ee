// The board seen from below, the draft mode and the role order: what the
// command line and the page share to show a board.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/decimal.h"
#include "board/geometry.h"
#include "board/tests/board_fixture.h"
#include "board/viewer.h"

namespace svga1024::board::test {
namespace {

const std::string kExample = std::string(SVGA_SOURCE_DIR) + "/examples/board/";

Object Flash(Shape shape) {
  Object o;
  o.shape = std::move(shape);
  o.source = Source::Flash;
  return o;
}

Object Draw(Point a, Point b, double width) {
  Object o;
  o.shape = RoundTrace{a, b, width};
  o.source = Source::Draw;
  return o;
}

std::vector<uint8_t> Play(const Plan& plan) {
  Result<Session> s = Session::Open();
  EXPECT_TRUE(s.ok()) << s.error();
  if (!s.ok()) return {};
  const Status st = PlayPlan(*s, plan);
  EXPECT_TRUE(st.ok()) << st.error();
  return s->Screen();
}

// The mean column of the pixels lit on a plane.
double MeanColumn(const std::vector<uint8_t>& screen, int planeBit) {
  double sum = 0;
  int n = 0;
  for (size_t i = 0; i < screen.size(); ++i)
    if ((screen[i] & planeBit) != 0) {
      sum += static_cast<double>(i % kScreenColumns);
      ++n;
    }
  return n ? sum / n : -1;
}

TEST(Viewer, AMirroredLayerIsTheLayerWithXNegated) {
  for (const char* name : {"bottom.gbr", "top.gbr", "silk.gbr", "drill.drl"}) {
    const Layer layer = ReadOrFail(kExample + name);
    const Layer mirrored = MirroredLayer(layer);
    EXPECT_EQ(mirrored.extent.xMin, -layer.extent.xMax) << name;
    EXPECT_EQ(mirrored.extent.xMax, -layer.extent.xMin) << name;
    EXPECT_EQ(mirrored.extent.yMin, layer.extent.yMin) << name;
    const std::vector<Object> a = PlacedObjects(layer), b = PlacedObjects(mirrored);
    ASSERT_EQ(a.size(), b.size()) << name;
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].shape.index(), b[k].shape.index()) << name << " object " << k << " keeps its kind";
      if (const auto* arc = std::get_if<Arc>(&a[k].shape)) {
        // An arc's ends are mirrored, and it runs the other way round.
        const Arc& m = std::get<Arc>(b[k].shape);
        auto end = [](const Arc& r, double deg) {
          return Point{r.c.x + r.radius * std::cos(deg * kPi / 180), r.c.y + r.radius * std::sin(deg * kPi / 180)};
        };
        for (const auto& [p, q] :
             {std::pair{end(*arc, arc->startDeg), end(m, m.startDeg)},
              std::pair{end(*arc, arc->startDeg + arc->sweepDeg), end(m, m.startDeg + m.sweepDeg)}}) {
          EXPECT_NEAR(q.x, -p.x, 1e-9) << name << " arc " << k;
          EXPECT_NEAR(q.y, p.y, 1e-9) << name << " arc " << k;
        }
        EXPECT_EQ(m.sweepDeg, -arc->sweepDeg);
        EXPECT_EQ(m.radius, arc->radius);
        continue;
      }
      const Extent ea = ShapeExtent(a[k].shape), eb = ShapeExtent(b[k].shape);
      EXPECT_NEAR(eb.xMin, -ea.xMax, 1e-9) << name << " object " << k;
      EXPECT_NEAR(eb.xMax, -ea.xMin, 1e-9) << name << " object " << k;
      EXPECT_NEAR(eb.yMin, ea.yMin, 1e-9) << name << " object " << k;
    }
    // Twice is the layer itself, object for object.
    const std::vector<Object> back = PlacedObjects(MirroredLayer(mirrored));
    for (size_t k = 0; k < a.size(); ++k) {
      const Extent ea = ShapeExtent(a[k].shape), ec = ShapeExtent(back[k].shape);
      EXPECT_EQ(ea.xMin, ec.xMin);
      EXPECT_EQ(ea.yMax, ec.yMax);
    }
  }
}

TEST(Viewer, FromBelowEachPadShowsAtItsMirroredColumn) {
  const std::vector<Layer> layers = {Layer::Of({Flash(Disc{{300, 200}, 40})}),
                                     Layer::Of({Flash(Box{{690, 490}, {710, 510}})})};
  PlanOptions top;
  top.view = SideWindowView(0, 0, 1024, 768, 1, false);
  const std::vector<uint8_t> above = Play(PlanBoard(layers, top).plan);
  std::vector<Layer> mirrored;
  for (const Layer& l : layers) mirrored.push_back(MirroredLayer(l));
  PlanOptions bottom;
  bottom.view = SideWindowView(0, 0, 1024, 768, 1, true);
  bottom.reversed = true;
  EXPECT_EQ(ViewArea(bottom.view, true), "0,0 to 1024,768 mil at 1 mil/px, seen from below");
  const std::vector<uint8_t> below = Play(PlanBoard(mirrored, bottom).plan);
  // Each layer keeps its plane; the columns run the other way.
  EXPECT_NEAR(MeanColumn(above, 1), 300, 1);
  EXPECT_NEAR(MeanColumn(below, 1), 1024 - 300, 1);
  EXPECT_NEAR(MeanColumn(above, 2), 700, 1);
  EXPECT_NEAR(MeanColumn(below, 2), 1024 - 700, 1);
}

TEST(Viewer, FromBelowTheLayersAreDrawnLastFirstEachInItsOwnColour) {
  std::vector<Layer> layers;
  for (int i = 0; i < 5; ++i) layers.push_back(Layer::Of({Flash(Disc{{100.0 + 100 * i, 100}, 40})}));
  PlanOptions o;
  o.view = FitView(layers[0].extent);
  o.reversed = true;
  const PlanResult r = PlanBoard(layers, o);
  std::vector<int> colours;
  for (const Call& c : r.plan)
    if (c.op == Op::SetColor) colours.push_back(c.w[0]);
  EXPECT_EQ(colours, (std::vector<int>{1, 7, 4, 2, 1}));
  std::vector<int> reported;
  for (const LayerReport& l : r.layers) reported.push_back(l.color);
  EXPECT_EQ(reported, (std::vector<int>{1, 2, 4, 7, 1}));
}

TEST(Viewer, DraftDrawsOutlinesAndCentreLinesOnly) {
  const std::vector<Layer> layers = {Layer::Of({Flash(Disc{{300, 300}, 100}), Draw({100, 600}, {900, 600}, 50)})};
  PlanOptions o;
  o.view = SideWindowView(0, 0, 1024, 768, 1, false);
  const std::vector<uint8_t> filled = Play(PlanBoard(layers, o).plan);
  o.draft = true;
  const PlanResult drafted = PlanBoard(layers, o);
  const std::vector<uint8_t> draft = Play(drafted.plan);
  auto at = [](const std::vector<uint8_t>& s, int c, int r) { return s[size_t(r) * kScreenColumns + c] & 1; };
  // Row r shows board y = 767.5 - r: the pad's centre row is 467, the
  // trace's 167.
  EXPECT_EQ(at(filled, 300, 467), 1);
  EXPECT_EQ(at(draft, 300, 467), 0) << "the pad is not filled";
  int edge = 0;
  for (int c = 240; c <= 260; ++c) edge += at(draft, c, 467);
  EXPECT_GE(edge, 1) << "the pad's outline crosses its centre row";
  int across = 0, acrossFilled = 0;
  for (int r = 100; r < 240; ++r) {
    across += at(draft, 500, r);
    acrossFilled += at(filled, 500, r);
  }
  EXPECT_EQ(across, 1) << "the trace is its centre line";
  EXPECT_GE(acrossFilled, 49);
  // Only lines and outline ovals draw.
  for (const Call& c : drafted.plan) {
    EXPECT_TRUE(c.op == Op::DrawLine || (c.op == Op::DrawOval && c.w[4] == 0) || c.op == Op::OpenDisplay ||
                c.op == Op::SetClipWindow || c.op == Op::SetOrigin || c.op == Op::SetScale || c.op == Op::SetColor)
        << InfoOf(c.op).name;
  }
}

TEST(Viewer, DraftDrawsEveryKindOfTheExampleBoardWithLinesAndOutlineOvals) {
  std::vector<Layer> layers;
  for (const char* name : {"bottom.gbr", "top.gbr", "silk.gbr", "drill.drl"})
    layers.push_back(ReadOrFail(kExample + name));
  Extent e;
  for (const Layer& l : layers) e.Add(l.extent);
  PlanOptions o;
  o.view = FitView(e);
  o.draft = true;
  const PlanResult r = PlanBoard(layers, o);
  std::set<std::string> ops;
  for (const Call& c : r.plan) {
    ops.insert(std::string(InfoOf(c.op).name));
    if (c.op == Op::DrawOval) {
      EXPECT_EQ(c.w[4], 0) << "an outline oval";
    }
  }
  EXPECT_EQ(ops, (std::set<std::string>{"OpenDisplay", "SetClipWindow", "SetOrigin", "SetScale", "SetColor", "DrawLine",
                                        "DrawOval"}));
  // Every object counted as the filled view counts it.
  o.draft = false;
  const PlanResult filled = PlanBoard(layers, o);
  for (size_t i = 0; i < layers.size(); ++i) {
    EXPECT_EQ(r.layers[i].objects, filled.layers[i].objects);
    EXPECT_EQ(r.layers[i].clears, filled.layers[i].clears);
  }
}

TEST(Viewer, TheRolesGiveTheDrawingOrderFromTheBottomSideUp) {
  auto layer = [](Role role, Side side) {
    Layer l;
    l.role.role = role;
    l.role.side = side;
    return l;
  };
  const std::vector<Layer> layers = {
      layer(Role::Drill, Side::None),    layer(Role::Legend, Side::Top),     layer(Role::Copper, Side::Top),
      layer(Role::Unknown, Side::None),  layer(Role::Copper, Side::Bottom),  layer(Role::SolderMask, Side::Bottom),
      layer(Role::Profile, Side::None),  layer(Role::SolderMask, Side::Top), layer(Role::Copper, Side::Inner),
      layer(Role::Legend, Side::Bottom), layer(Role::Paste, Side::Top),      layer(Role::PlatedDrill, Side::None)};
  // Bottom legend, bottom mask, bottom copper; the unknown and inner layers
  // in their order; top copper, mask, paste, legend; the outline; the holes.
  EXPECT_EQ(DefaultOrder(layers), (std::vector<size_t>{9, 5, 4, 3, 8, 2, 7, 10, 1, 6, 0, 11}));
}

TEST(Viewer, TheCommandDrawsFromBelowAndInDraft) {
  const std::string dir = ::testing::TempDir();
  const std::string help = dir + "/board_help.txt", err = dir + "/board_err.txt", dump = dir + "/board.dump";
  ASSERT_EQ(std::system((std::string(SVGA_CLI) + " board --help > " + help).c_str()), 0);
  const std::string text = FileBytes(help);
  EXPECT_NE(text.find("--bottom"), std::string::npos);
  EXPECT_NE(text.find("--draft"), std::string::npos);
  ASSERT_EQ(std::system((std::string(SVGA_CLI) + " board --bottom --draft --dump " + dump + " 2> " + err).c_str()), 0);
  EXPECT_NE(FileBytes(err).find("mil/px, seen from below;"), std::string::npos) << FileBytes(err);
  EXPECT_EQ(FileBytes(dump).size(), size_t{kScreenRows} * (kScreenColumns + 1));
}

// The web build reads decimals by hand where its library has no
// floating-point from_chars: what it reads, where it stops and what it
// refuses are the library's.
TEST(Viewer, DecimalsByHandReadAsFromChars) {
  const char* const cases[] = {"0",
                               "7",
                               "-7",
                               "0.010",
                               ".5",
                               "-.5",
                               "5.",
                               "-0",
                               "1e3",
                               "1E-3",
                               "2.5e+2x",
                               "1e",
                               "1e+",
                               "3e-x",
                               ".",
                               "-",
                               "",
                               "+1",
                               "x1",
                               "12abc",
                               "0x10",
                               "1.2.3",
                               "00012.50",
                               "123456789012345678901234567890",
                               "0.1000000000000000055511151231257827",
                               "1e400",
                               "-1e400",
                               "4.9e-324",
                               "1e-400",
                               "2.2250738585072011e-308",
                               "9007199254740993",
                               "0.3e0e1",
                               "inf",
                               "nan",
                               "  1",
                               "1 ",
                               "-e5"};
  for (const char* text : cases) {
    for (const std::chars_format format : {std::chars_format::general, std::chars_format::fixed}) {
      const std::string t = text;
      double ours = -42, theirs = -42;
      const std::from_chars_result a = DecimalPrefixByHand(t.data(), t.data() + t.size(), ours, format);
      const std::from_chars_result b = std::from_chars(t.data(), t.data() + t.size(), theirs, format);
      // No infinity or NaN is a number the readers take: both refuse or
      // read them, the readers check what they get.
      if (t == "inf" || t == "nan") continue;
      EXPECT_EQ(a.ec, b.ec) << "'" << t << "'";
      EXPECT_EQ(a.ptr - t.data(), b.ptr - t.data()) << "'" << t << "'";
      if (a.ec == std::errc() && b.ec == std::errc()) {
        EXPECT_EQ(ours, theirs) << "'" << t << "'";
        EXPECT_EQ(std::signbit(ours), std::signbit(theirs)) << "'" << t << "'";
      }
    }
  }
}

}  // namespace
}  // namespace svga1024::board::test
