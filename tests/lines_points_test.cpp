// Dot grids and point lists.
#include "lines_support.h"

namespace svga::test {
namespace {

PixelSet Grid(int x0, int y0, int step, int nx, int ny) {
  PixelSet s;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) s.insert({x0 + i * step, y0 + j * step});
  return s;
}

struct GridCase {
  int scale;
  std::array<int, 4> clip;
  std::vector<int> args;  // spacing, or spacing, offX, offY
  PixelSet dots;
};

TEST(Grids, DotsFromTheCornerAccumulatedWithoutMapping) {
  const GridCase cases[] = {
      {1, {0, 0, 100, 100}, {10}, Grid(0, 0, 10, 11, 11)},
      {1, {0, 0, 100, 100}, {30}, Grid(0, 0, 30, 4, 4)},
      {1, {0, 0, 100, 100}, {101}, Grid(0, 0, 1, 1, 1)},
      {2, {0, 0, 200, 200}, {3}, Grid(0, 0, 1, 67, 67)},  // step 3 / 2 = 1
      {3, {0, 0, 300, 200}, {7}, Grid(0, 0, 2, 43, 29)},  // 7 / 3 = 2: dots 2 apart, not mapped
      {1, {0, 0, 100, 100}, {10, 5, 5}, Grid(5, 5, 10, 10, 10)},
      {1, {0, 0, 100, 100}, {10, 101, 0}, {}},  // the offset exceeds the width
      {1, {0, 0, 100, 100}, {10, 0, 101}, {}},
      {2, {0, 0, 200, 200}, {20, 7, 9}, Grid(3, 4, 10, 10, 10)},  // first dot at 7 / 2, 9 / 2
      {1, {0, 0, 100, 100}, {0}, {}},                             // no spacing: nothing
      {1, {0, 0, 100, 100}, {0, 5, 5}, {}},
      {1, {100, 0, 0, 100}, {10}, {}},  // inverted window
      {1, {0, 100, 100, 0}, {10, 0, 0}, {}},
  };
  for (const GridCase& c : cases) {
    TestPc t;
    t.OpenFullScreen(4);
    t.Call("SetClipWindow", {c.clip[0], c.clip[1], c.clip[2], c.clip[3]});
    t.Call("SetScale", {c.scale});
    t.Call("SetOrigin", {0, 0});
    std::string call;
    if (c.args.size() == 1) {
      t.Call("DrawGrid", {c.args[0]});
      call = Describe("DrawGrid", {c.args[0]});
    } else {
      t.Call("DrawGridOffset", {c.args[0], c.args[1], c.args[2]});
      call = Describe("DrawGridOffset", {c.args[0], c.args[1], c.args[2]});
    }
    const PixelSet got = LitPixels(t.Adapter());
    EXPECT_EQ(got, c.dots) << "scale " << c.scale << ": " << call << ": " << Difference(got, c.dots);
  }
}

// At a scale above the spacing the step is 0 and every dot lands on the
// origin pixel, which is toggled once per dot under XOR.
TEST(Grids, StepZeroPlotsTheOriginPixelOncePerDot) {
  struct Case {
    int clipMax;  // the window is (0, 0)-(clipMax, clipMax), scale 4, spacing 3
    int lit;      // the origin pixel under XOR afterwards
  };
  const Case cases[] = {{100, 0}, {96, 15}};  // 34 x 34 dots (even), 33 x 33 (odd)
  for (const Case& c : cases) {
    TestPc t;
    t.OpenFullScreen(4);
    t.Call("SetClipWindow", {0, 0, c.clipMax, c.clipMax});
    t.Call("SetScale", {4});
    t.Call("SetOrigin", {30, 40});
    t.Call("SetXorMode");
    t.Call("DrawGrid", {3});
    EXPECT_EQ(t.PixelAt(30, 40), c.lit) << "window to " << c.clipMax;
    EXPECT_EQ(LitPixels(t.Adapter()).size(), c.lit ? 1u : 0u);
    t.Call("SetNormalMode");
    t.Call("DrawGrid", {3});
    EXPECT_EQ(LitPixels(t.Adapter()), (PixelSet{{30, 40}}));
  }
}

TEST(Grids, ProgramTheColourRegistersOnce) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetClipWindow", {0, 0, 100, 100});
  std::vector<platform::PortWrite> trace;
  t.Adapter().TracePorts(&trace);
  t.Call("DrawGrid", {10});
  t.Adapter().TracePorts(nullptr);
  EXPECT_EQ(trace.size(), 4u);
}

struct ListCase {
  int count;
  std::vector<int> words;  // x, y of record 0, then offsets
  PixelSet dots;
};

TEST(PointLists, OffsetsFromRecordZeroUntilTheCountOrAZeroRecord) {
  const ListCase cases[] = {
      {3, {50, 50, 10, 0, 0, 10}, {{50, 50}, {60, 50}, {50, 60}}},
      {4, {50, 50, 10, 0, 0, 0, 5, 5}, {{50, 50}, {60, 50}}},  // (0, 0) ends the list
      {1, {50, 50, 10, 0}, {{50, 50}}},
      {3, {150, 50, -100, 0, -60, 10}, {{50, 50}, {90, 60}}},  // record 0 outside, the rest inside
      {3, {0, 0, 100, 100, 101, 0}, {{0, 0}, {100, 100}}},     // the window's corners; (101, 0) is outside
      {0, {20, 20, 1, 1}, {{20, 20}}},                         // a count below 1 plots record 0
      {-5, {20, 20, 1, 1}, {{20, 20}}},
  };
  for (const ListCase& c : cases) {
    TestPc t;
    t.OpenFullScreen();
    t.Call("SetClipWindow", {0, 0, 100, 100});
    t.Call("MoveTo", {-7, 8});
    std::vector<uint8_t> bytes;
    for (int w : c.words) {
      bytes.push_back(static_cast<uint8_t>(w));
      bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    const FarPtr list = t.Bytes(bytes);
    t.Call("DrawPointList", {c.count, list});
    std::string call = "DrawPointList " + std::to_string(c.count) + " words:";
    for (int w : c.words) call.append(std::to_string(w)).append(",");
    const PixelSet got = LitPixels(t.Adapter());
    EXPECT_EQ(got, c.dots) << call << ": " << Difference(got, c.dots);
    EXPECT_EQ(Pixel(t.Drv().state.curX, t.Drv().state.curY), Pixel(-7, 8)) << call << ": position not restored";
  }
}

TEST(PointLists, MapThroughScaleAndOrigin) {
  TestPc t;
  t.OpenFullScreen(4);
  t.Call("SetClipWindow", {100, 100, 500, 500});
  t.Call("SetScale", {3});
  t.Call("SetOrigin", {10, 20});
  const FarPtr list = t.Bytes({0x64, 0x00, 0x64, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x09, 0x00});
  t.Call("DrawPointList", {3, list});  // (100, 100), (103, 100), (105, 109)
  EXPECT_EQ(LitPixels(t.Adapter()), (PixelSet{{10, 20}, {11, 20}, {11, 23}}));
}

}  // namespace
}  // namespace svga::test
