// Views of boards up to the whole 16-bit world: every object in the view is
// drawn, through as many clip windows as the scale's table needs, and every
// object outside it is counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/tests/board_fixture.h"

namespace svga1024::board {
namespace {

// A square pad of `size` mils centred at (x, y), drawn as exact spans.
Object Pad(double x, double y, double size) {
  return {Box{{x - size / 2, y - size / 2}, {x + size / 2, y + size / 2}}};
}

// The screen pixel whose centre lies nearest the board point (x, y).
bool LitAt(const std::vector<uint8_t>& screen, const View& v, double x, double y) {
  const auto c = static_cast<int>((x - v.x0) / v.scale);
  const auto r = kScreenRows - 1 - static_cast<int>((y - v.y0) / v.scale);
  if (c < 0 || c >= kScreenColumns || r < 0 || r >= kScreenRows) return false;
  return (screen[size_t(r) * kScreenColumns + size_t(c)] & kLayerPlanes[0]) != 0;
}

// Every clip window the plan sets spans less than the table maps and lies
// in the 16-bit world.
void ExpectWindowsMappable(const Plan& plan, int32_t scale, const std::string& what) {
  const int64_t cells = scale <= 31 ? 1024 : 32767 / scale;
  for (const Call& c : plan) {
    if (c.op != Op::SetClipWindow) continue;
    EXPECT_LE(c.w[0], c.w[2]) << what;
    EXPECT_LE(c.w[1], c.w[3]) << what;
    EXPECT_LT(int64_t{c.w[2]} - c.w[0], cells * scale) << what;
    EXPECT_LT(int64_t{c.w[3]} - c.w[1], cells * scale) << what;
  }
}

TEST(PlannerViewTest, FittedBoardsUpToTheWholeWorldAreDrawnWhole) {
  struct Case {
    const char* what;
    double halfWidth, halfHeight, pad;
  };
  // The half sizes are the pads' centres; the pads reach `pad / 2` further.
  const Case cases[] = {
      {"small board", 2000, 1500, 100},
      {"+-16 in with 1 in pads (scale 43, two windows each way)", 16000, 16000, 1000},
      {"at 32 mil/px: the last column in a window of its own", 16000, 4000, 300},
      {"wide and flat, the whole world across", 32717, 500, 100},
      {"tall and narrow, the whole world up", 500, 32717, 100},
      {"the whole world", 32717, 32717, 100},
  };
  for (const Case& k : cases) {
    std::vector<Object> pads;
    for (double x : {-k.halfWidth, 0.0, k.halfWidth})
      for (double y : {-k.halfHeight, 0.0, k.halfHeight}) pads.push_back(Pad(x, y, k.pad));
    const std::vector<Layer> layers = {Layer::Of(pads)};
    const View v = FitView(layers[0].extent);
    ASSERT_TRUE(CheckView(v).empty()) << k.what << ": " << CheckView(v);
    PlanOptions o;
    o.view = v;
    const PlanResult r = PlanBoard(layers, o);
    ExpectWindowsMappable(r.plan, v.scale, k.what);
    EXPECT_EQ(r.layers[0].outside, 0) << k.what;
    EXPECT_EQ(r.layers[0].objects[static_cast<size_t>(Source::Draw)], 9) << k.what << ": each pad counted once";
    const std::vector<uint8_t> screen = test::Render(layers, v);
    ASSERT_FALSE(screen.empty());
    for (double x : {-k.halfWidth, 0.0, k.halfWidth})
      for (double y : {-k.halfHeight, 0.0, k.halfHeight})
        EXPECT_TRUE(LitAt(screen, v, x, y)) << k.what << ": the pad at (" << x << ", " << y << ") at scale " << v.scale;
  }
}

TEST(PlannerViewTest, WindowsSideBySideDrawTheSamePixelsAsOne) {
  // A region across the border between two clip windows at 32 mil/px
  // lights the pixels whose centres lie in it, on both sides of the border.
  const View v{-16384, -12288, 32};             // columns 0-1022 in one window, 1023 in another
  const double edge = v.x0 + 1023.0 * v.scale;  // world x of the border
  Area band;
  band.contours.push_back({{edge - 3000, -2000}, {edge + 800, -2000}, {edge + 800, 2000}, {edge - 3000, 2000}});
  const std::vector<Layer> layers = {Layer::Of({Object{band, false, Source::Region}})};
  const std::vector<uint8_t> screen = test::Render(layers, v);
  ASSERT_FALSE(screen.empty());
  const test::Mask want = test::Sampled(
      v, [&](double x, double y) { return x > edge - 3000 && x < edge + 800 && y > -2000 && y < 2000; });
  EXPECT_EQ(test::Unmatched(test::PlaneOf(screen, kLayerPlanes[0]), want), 0);
  EXPECT_TRUE(LitAt(screen, v, edge + 16, 0)) << "the last column, in its own window";
  EXPECT_TRUE(LitAt(screen, v, edge - 16, 0));
}

TEST(PlannerViewTest, ObjectsOutsideAWindowedViewAreCounted) {
  const std::vector<Layer> layers = {
      Layer::Of({Pad(0, 0, 100), Pad(500, 500, 100), Pad(30000, 0, 100), Pad(-30000, -30000, 100)})};
  PlanOptions o;
  o.view = {-1000, -1000, 2};
  const PlanResult r = PlanBoard(layers, o);
  EXPECT_EQ(r.layers[0].outside, 2);
  const std::vector<uint8_t> screen = test::Render(layers, o.view);
  EXPECT_TRUE(LitAt(screen, o.view, 0, 0));
  EXPECT_TRUE(LitAt(screen, o.view, 500, 500));
}

TEST(PlannerViewTest, ViewsPastTheWorldsEdgeDrawTheirWorldPart) {
  EXPECT_TRUE(CheckView({0, 0, 1}).empty());
  EXPECT_TRUE(CheckView({32000, 0, 1}).empty()) << "what lies past 32767 is left blank";
  EXPECT_FALSE(CheckView({40000, 0, 1}).empty()) << "nothing of the world in the view";
  EXPECT_FALSE(CheckView({0, -40000, 1}).empty());
  EXPECT_FALSE(CheckView({0, 0, 0}).empty());
  // A pad at the world's edge, in a view reaching past it at a scale whose
  // columns do not start on the edge: the column cut by the edge is drawn.
  const View v{-32768 - 13 - 101 * 37, -1000, 37};
  const std::vector<Layer> layers = {Layer::Of({Pad(-32737, 0, 60), Pad(0, 0, 60)})};
  PlanOptions o;
  o.view = v;
  const PlanResult r = PlanBoard(layers, o);
  ExpectWindowsMappable(r.plan, v.scale, "past the edge");
  EXPECT_EQ(r.layers[0].outside, 0);
  const std::vector<uint8_t> screen = test::Render(layers, v);
  EXPECT_TRUE(LitAt(screen, v, -32766, 0)) << "column 101, cut by the world's edge";
  EXPECT_TRUE(LitAt(screen, v, -32737, 0));
  EXPECT_TRUE(LitAt(screen, v, 0, 0));
}

}  // namespace
}  // namespace svga1024::board
