// The line entries: clipping in world units, the mapping, the current
// position, the device ordering, and the two styles covering the same
// segment.
#include <random>

#include "lines_support.h"
#include "seed.h"

namespace svga::test {
namespace {

struct WorldCase {
  const char* entry;
  std::vector<int> args;
  std::vector<Pixel> pixels;  // the device pixels
  Pixel position;             // curX, curY afterwards
};

void RunCases(TestPc& t, const std::vector<WorldCase>& cases, const std::vector<int>& start = {0, 0}) {
  for (const WorldCase& c : cases) {
    t.Adapter().Clear();
    t.Call("MoveTo", {start[0], start[1]});
    std::string call = c.entry;
    for (int a : c.args) call.append(" ").append(std::to_string(a));
    if (c.args.size() == 4) {
      t.Call(c.entry, {c.args[0], c.args[1], c.args[2], c.args[3]});
    } else {
      t.Call(c.entry, {c.args[0], c.args[1]});
    }
    const PixelSet got = LitPixels(t.Adapter());
    EXPECT_EQ(got, SetOf(c.pixels)) << call << ": " << Difference(got, SetOf(c.pixels));
    EXPECT_EQ(Pixel(t.Drv().state.curX, t.Drv().state.curY), c.position) << call << ": current position";
  }
}

TEST(LineEntries, ClipTruncateMapAndMoveTheCurrentPosition) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetClipWindow", {0, 0, 100, 100});
  const auto line = [](int x0, int y0, int x1, int y1) { return RefLine(x0, y0, x1, y1); };
  RunCases(t, {
                  {"DrawLine", {-10, 0, 20, 10}, line(0, 3, 20, 10), {20, 10}},
                  {"DrawLine", {20, 10, -10, 0}, line(0, 3, 20, 10), {-10, 0}},
                  {"DrawLine", {-10, 10, 20, 0}, line(0, 7, 20, 0), {20, 0}},  // -100 / 30 truncates to -3
                  {"DrawLine", {50, -50, 150, 150}, line(100, 50, 75, 0), {150, 150}},
                  {"DrawLine", {-20, -20, 120, 120}, line(0, 0, 100, 100), {120, 120}},
                  {"DrawLine", {50, 150, 150, 50}, {{100, 100}}, {150, 50}},  // touches the corner only
                  {"DrawLine", {110, 0, 120, 50}, {}, {120, 50}},
                  {"DrawLine", {30, 40, 30, 40}, {{30, 40}}, {30, 40}},
                  {"DrawLine", {30, 140, 30, 140}, {}, {30, 140}},
                  {"DrawLine", {50, 120, 50, -20}, line(50, 0, 50, 100), {50, -20}},
                  {"DrawLine", {-5, 60, 300, 60}, line(0, 60, 100, 60), {300, 60}},
                  {"DrawLine", {60, 101, 60, 200}, {}, {60, 200}},
                  {"DrawLine", {101, 60, 300, 60}, {}, {300, 60}},
                  {"DrawLineAlt", {-10, 0, 20, 10}, RefDashed(0, 3, 20, 10), {20, 10}},
                  {"DrawLineAlt", {50, 120, 50, -20}, RefDashed(50, 0, 50, 100), {50, -20}},
                  {"DrawLineAlt", {110, 0, 120, 50}, {}, {120, 50}},
                  {"DrawLineAlt", {30, 40, 30, 40}, {{30, 40}}, {30, 40}},
              });
  // Relative forms start at the current position.
  RunCases(t,
           {
               {"DrawLineRel", {0, 0}, {{40, 40}}, {40, 40}},
               {"DrawLineRel", {20, -5}, line(40, 40, 60, 35), {60, 35}},
               {"DrawLineRel", {-100, 0}, line(0, 40, 40, 40), {-60, 40}},
               {"DrawLineAltRel", {20, -5}, RefDashed(40, 40, 60, 35), {60, 35}},
               {"DrawLineAltRel", {0, 0}, {{40, 40}}, {40, 40}},
           },
           {40, 40});
}

TEST(LineEntries, MapThroughOriginAndScale) {
  TestPc t;
  t.OpenFullScreen(4);
  t.Call("SetClipWindow", {0, 0, 2047, 1535});
  t.Call("SetScale", {2});
  // A general world line that becomes vertical in device pixels.
  RunCases(t, {
                  {"DrawLine", {0, 0, 1, 9}, RefLine(0, 0, 0, 4), {1, 9}},
                  {"DrawLine", {1, 9, 0, 0}, RefLine(0, 0, 0, 4), {0, 0}},
                  {"DrawLine", {0, 0, 9, 1}, RefLine(0, 0, 4, 0), {9, 1}},
                  {"DrawLine", {2047, 1535, 2047, 1535}, {{1023, 767}}, {2047, 1535}},
              });
  t.Call("SetScale", {1});
  t.Call("SetClipWindow", {-50, 100, 49, 199});
  t.Call("SetOrigin", {20, 30});
  RunCases(t, {
                  {"DrawLine", {-50, 100, 49, 199}, RefLine(20, 30, 119, 129), {49, 199}},
                  {"DrawLineAlt", {0, 150, 10, 150}, RefDashed(70, 80, 80, 80), {10, 150}},
              });
}

TEST(LineEntries, DashedAndSolidCoverTheSameClippedSegment) {
  TestPc t;
  t.OpenFullScreen();
  t.Call("SetClipWindow", {0, 0, 100, 100});
  t.Call("DrawLineAlt", {0, 5, 9, 5});
  EXPECT_EQ(LitPixels(t.Adapter()), (PixelSet{{0, 5}, {1, 5}, {4, 5}, {5, 5}, {8, 5}, {9, 5}}));
  t.Call("ClearRect", {0, 0, 100, 100});
  t.Call("DrawLine", {0, 5, 9, 5});
  EXPECT_EQ(LitPixels(t.Adapter()), Rect(0, 5, 9, 5));

  // Vertical and horizontal segments clipped by ClipLine end where the
  // solid style's comparisons end them.
  const uint32_t seed = TestSeed(5);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  for (int i = 0; i < 60; ++i) {
    const int fixed = static_cast<int>(rng() % 140) - 20;
    const int a = static_cast<int>(rng() % 300) - 100;
    const int b = static_cast<int>(rng() % 300) - 100;
    const bool vertical = i % 2 == 0;
    const std::vector<int> args = vertical ? std::vector<int>{fixed, a, fixed, b}
                                           : std::vector<int>{a, fixed, b, fixed};
    const std::string call = Describe("DrawLine", {args[0], args[1], args[2], args[3]});
    t.Call("ClearRect", {0, 0, 100, 100});
    t.Call("DrawLine", {args[0], args[1], args[2], args[3]});
    const PixelSet solid = LitPixels(t.Adapter());
    t.Call("ClearRect", {0, 0, 100, 100});
    t.Call("DrawLineAlt", {args[0], args[1], args[2], args[3]});
    const PixelSet dashed = LitPixels(t.Adapter());
    if (solid.empty()) {
      EXPECT_TRUE(dashed.empty()) << "seed " << seed << ": " << call;
      continue;
    }
    const Pixel lo = *solid.begin();
    const Pixel hi = *solid.rbegin();
    EXPECT_EQ(dashed, SetOf(RefDashed(lo.first, lo.second, hi.first, hi.second))) << "seed " << seed << ": " << call;
  }
}

// Seeded random world lines with at most one end outside the clip window:
// the same pixels whichever end comes first (the clipped end is computed
// from the outside end in both orders), and XOR twice restores the screen.
TEST(LineEntries, RandomLinesAreSymmetricAndRestoreUnderXor) {
  const uint32_t seed = TestSeed(424242);
  SCOPED_TRACE(SeedNote(seed));
  std::mt19937 rng(seed);
  TestPc t;
  t.OpenFullScreen(8);
  t.Call("SetXorMode");
  for (int i = 0; i < 200; ++i) {
    const int scale = i % 4 == 3 ? static_cast<int>(rng() % 7 + 2) : 1;
    const int w = 1024 * scale - 1, h = 768 * scale - 1;
    t.Call("SetScale", {scale});
    t.Call("SetClipWindow", {-w / 2, -h / 3, w - w / 2, h - h / 3});
    const auto inside = [&](int span, int lo) { return static_cast<int>(rng() % static_cast<uint32_t>(span)) + lo; };
    const int x0 = inside(w, -w / 2), y0 = inside(h, -h / 3);
    const int x1 = x0 + static_cast<int>(rng() % 4001) - 2000, y1 = y0 + static_cast<int>(rng() % 4001) - 2000;
    const bool alt = i % 2 == 1;
    const char* entry = alt ? "DrawLineAlt" : "DrawLine";
    t.Call(entry, {x0, y0, x1, y1});
    const PixelSet forward = LitPixels(t.Adapter());
    t.Call(entry, {x0, y0, x1, y1});
    ASSERT_TRUE(LitPixels(t.Adapter()).empty()) << "seed " << seed << ": " << Describe(entry, {x0, y0, x1, y1});
    if (alt) continue;  // the dash count starts at the clipped end
    t.Call(entry, {x1, y1, x0, y0});
    const PixelSet backward = LitPixels(t.Adapter());
    ASSERT_EQ(forward, backward) << "seed " << seed << ": " << Describe(entry, {x0, y0, x1, y1})
                                 << " reversed: " << Difference(backward, forward);
    t.Call(entry, {x1, y1, x0, y0});
  }
}

}  // namespace
}  // namespace svga::test
