// The planner on its own: which entry calls each kind of object becomes,
// layer colours, and the clear-polarity passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "board/planner.h"

namespace svga1024::board {
namespace {

Layer LayerOf(std::vector<Object> objects, std::string name = "layer") {
  return Layer::Of(std::move(objects), std::move(name));
}

PlanOptions At(int32_t x0, int32_t y0, int32_t scale) {
  PlanOptions o;
  o.view = {x0, y0, scale};
  return o;
}

std::vector<Call> CallsOf(const Plan& plan, Op op) {
  std::vector<Call> out;
  std::copy_if(plan.begin(), plan.end(), std::back_inserter(out), [&](const Call& c) { return c.op == op; });
  return out;
}

// Everything after the display is set up: the layer's own calls.
Plan LayerCalls(const Plan& plan) {
  auto it = std::find_if(plan.begin(), plan.end(), [](const Call& c) { return c.op == Op::SetColor; });
  return Plan(it, plan.end());
}

TEST(PlannerTest, OpensTheDisplayForTheView) {
  const PlanResult r = PlanBoard({}, At(-100, 200, 3));
  ASSERT_EQ(r.plan.size(), 4u);
  EXPECT_EQ(r.plan[0].op, Op::OpenDisplay);
  EXPECT_EQ(r.plan[0].w[0], 3) << "maxScale covers the scale used";
  // Board y up becomes world y down: the window's top edge (y0 + 768 s) is
  // the clip window's smallest world y.
  const Call& clip = r.plan[1];
  EXPECT_EQ(clip.op, Op::SetClipWindow);
  EXPECT_EQ(clip.w[0], -100);
  EXPECT_EQ(clip.w[1], -(200 + 768 * 3) + 1);
  EXPECT_EQ(clip.w[2], -100 + 1024 * 3 - 1);
  EXPECT_EQ(clip.w[3], -200);
  EXPECT_EQ(r.plan[3].op, Op::SetScale);
  EXPECT_EQ(r.plan[3].w[0], 3);
}

TEST(PlannerTest, EachKindOfObjectBecomesItsEntry) {
  struct Case {
    const char* what;
    Shape shape;
    Op op;
    int count;
  };
  const Case cases[] = {
      {"round draw", RoundTrace{{0, 0}, {300, 100}, 20}, Op::DrawTrace, 1},
      {"round flash", Disc{{100, 100}, 60}, Op::DrawOval, 1},
      {"rectangle flash", Box{{0, 0}, {60, 40}}, Op::FillRect, 1},
      {"obround flash", Obround{{100, 100}, 40, 80}, Op::DrawOval, 1},
      // A half turn from the right to the left of the centre: two pieces.
      {"arc", Arc{{500, 500}, 100, -45, 180, 20}, Op::DrawThickArc, 2},
      {"round pad with a hole", Ring{{500, 500}, 70, 35}, Op::DrawThickArc, 2},
      {"region", Area{{{{0, 0}, {100, 0}, {50, 80}}}}, Op::FillRect, -1},
  };
  for (const Case& c : cases) {
    const PlanResult r = PlanBoard({LayerOf({{c.shape}})}, At(-200, -200, 1));
    const auto calls = CallsOf(LayerCalls(r.plan), c.op);
    if (c.count < 0) EXPECT_GT(calls.size(), 10u) << c.what << ": one span a row";
    else EXPECT_EQ(calls.size(), size_t(c.count)) << c.what;
  }
}

TEST(PlannerTest, RoundTraceWordsAreWorldUnits) {
  // At 1 mil a pixel the width passed is one less than the aperture's (the
  // band then covers the pixels whose centres lie in it); y is negated.
  const PlanResult r = PlanBoard({LayerOf({{RoundTrace{{10, 20}, {110, 220}, 20}}})}, At(-200, -200, 1));
  const auto traces = CallsOf(r.plan, Op::DrawTrace);
  ASSERT_EQ(traces.size(), 1u);
  const auto& w = traces[0].w;
  EXPECT_EQ((std::array<int16_t, 6>{w[0], w[1], w[2], w[3], w[4], w[5]}),
            (std::array<int16_t, 6>{10, -20, 110, -220, 19, 2}));
}

TEST(PlannerTest, ArcPiecesStayOnOneSideOfTheCentre) {
  // A three-quarter turn from 0 to 270 degrees: right (0..90), left
  // (90..270); every piece's rays lie on its own side, so the entry draws it.
  const PlanResult r = PlanBoard({LayerOf({{Arc{{0, 0}, 200, 0, 270, 21}}})}, At(-512, -384, 1));
  const auto arcs = CallsOf(r.plan, Op::DrawThickArc);
  ASSERT_EQ(arcs.size(), 2u);
  for (const Call& a : arcs) {
    const int dxs = a.w[2] - a.w[0], dxe = a.w[4] - a.w[0];
    EXPECT_TRUE((dxs >= 0 && dxe >= 0) || (dxs <= 0 && dxe <= 0)) << dxs << " " << dxe;
    EXPECT_FALSE(dxs == 0 && dxe == 0);
    EXPECT_EQ(a.w[6], 200 - 10) << "inner radius";
    EXPECT_EQ(a.w[7], 21) << "odd width";
  }
  EXPECT_EQ(CallsOf(r.plan, Op::DrawOval).size(), 2u) << "a round cap at each end";
}

TEST(PlannerTest, LayersGetOnePlaneEach) {
  std::vector<Layer> layers;
  for (int i = 0; i < 5; ++i) layers.push_back(LayerOf({{Disc{{100.0 * i, 0}, 50}}}));
  const PlanResult four = PlanBoard({layers.begin(), layers.begin() + 4}, At(-200, -200, 1));
  std::vector<int> colors;
  for (const Call& c : CallsOf(four.plan, Op::SetColor)) colors.push_back(c.w[0]);
  EXPECT_EQ(colors, (std::vector<int>{1, 2, 4, 7}));
  const PlanResult five = PlanBoard(layers, At(-200, -200, 1));
  EXPECT_EQ(five.layers[4].color, 1) << "the fifth layer shares the first plane";
}

TEST(PlannerTest, ClearObjectsPaintThenToggleTheSameSpans) {
  Layer l = LayerOf({{Box{{0, 0}, {100, 100}}}, {Disc{{50, 50}, 40}, true}, {Box{{40, 40}, {45, 45}}}});
  const PlanResult r = PlanBoard({l}, At(-200, -200, 1));
  const Plan calls = LayerCalls(r.plan);
  const auto xorAt = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.op == Op::SetXorMode; });
  const auto normalAt = std::find_if(xorAt, calls.end(), [](const Call& c) { return c.op == Op::SetNormalMode; });
  ASSERT_NE(xorAt, calls.end());
  ASSERT_NE(normalAt, calls.end());
  // The spans before SetXorMode (after the first dark box) and after it are
  // the same list: OR sets the object's pixels, XOR then clears them.
  const Plan orPass(calls.begin() + 2, xorAt);
  const Plan xorPass(xorAt + 1, normalAt);
  ASSERT_EQ(orPass.size(), xorPass.size());
  ASSERT_FALSE(orPass.empty());
  for (size_t i = 0; i < orPass.size(); ++i) {
    EXPECT_EQ(orPass[i].op, Op::FillRect);
    EXPECT_EQ(orPass[i].w, xorPass[i].w);
  }
  EXPECT_EQ(r.layers[0].clears, 1);
  EXPECT_TRUE(r.layers[0].approximated.empty()) << "on its own plane a clear is exact";
  EXPECT_EQ(normalAt + 1 != calls.end() ? (normalAt + 1)->op : Op::SetColor, Op::FillRect)
      << "the dark box after the clear is drawn in OR again";
}

TEST(PlannerTest, ObjectsOutsideTheViewAreNotDrawn) {
  const PlanResult r = PlanBoard({LayerOf({{Disc{{5000, 5000}, 50}}, {Disc{{0, 0}, 50}}})}, At(-200, -200, 1));
  EXPECT_EQ(r.layers[0].outside, 1);
  EXPECT_EQ(CallsOf(r.plan, Op::DrawOval).size(), 1u);
}

TEST(PlannerTest, DotsUnderTwoPixelsShowThePixelOfTheirCentre) {
  const PlanResult r = PlanBoard({LayerOf({{Disc{{0, 0}, 10}}, {Disc{{100, 0}, 25}}})}, At(-200, -200, 8));
  EXPECT_TRUE(r.layers[0].approximated.empty()) << "a dot drawn as its pixel is not approximate";
  const auto lists = CallsOf(r.plan, Op::DrawPointList);
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].points.size(), 1u);
  // (0, 0) lies in column 25 and row 767 - 25; the world corner of that pixel.
  EXPECT_EQ(lists[0].points[0], (std::pair<int16_t, int16_t>{0, static_cast<int16_t>(-7)}));
  EXPECT_EQ(CallsOf(r.plan, Op::FillRect).size(), 1u) << "a dot of 3 pixels is a 2 x 2 block";
}

TEST(PlannerTest, ViewsFitAndCheck) {
  Extent e;
  e.Add(0, 0);
  e.Add(4000, 1000);
  const View fit = FitView(e);
  EXPECT_EQ(fit.scale, 4) << "4000 mil over 1024 pixels, rounded up";
  EXPECT_EQ(fit.x0, 2000 - 512 * 4);
  EXPECT_EQ(fit.y0, 500 - 384 * 4);
  const View w = WindowView(100, 200, 1124, 968, std::nullopt);
  EXPECT_EQ(w.scale, 1);
  EXPECT_EQ(w.x0, 100);
  EXPECT_EQ(w.y0, 200);
  EXPECT_EQ(WindowView(0, 0, 1025, 10, std::nullopt).scale, 2);
  EXPECT_TRUE(CheckView({0, 0, 1}).empty());
  EXPECT_TRUE(CheckView({32000, 0, 1}).empty()) << "the part past 32767 is left blank";
  EXPECT_FALSE(CheckView({0, 0, 0}).empty());
}

}  // namespace
}  // namespace svga1024::board
