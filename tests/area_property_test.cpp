// Seeded random properties of the area entries at scale 1, each failure
// naming its seed and calls.
#include "area_fixture.h"
#include "seed.h"

#include <cmath>
#include <random>

namespace svga::test {
namespace {

constexpr uint32_t kSeeds = 60;

struct Window {
  int xMin, yMin, xMax, yMax, originX, originY;
};

// A clip window that maps onto the screen, as the host keeps it.
Window RandomWindow(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Window w;
  w.originX = pick(0, 900);
  w.originY = pick(0, 650);
  w.xMin = pick(-3000, 3000);
  w.yMin = pick(-3000, 3000);
  w.xMax = w.xMin + pick(20, 1023 - w.originX);
  w.yMax = w.yMin + pick(20, 767 - w.originY);
  return w;
}

void ApplyWindow(AreaScreen& s, const Window& w) {
  s.Draw("SetClipWindow", {w.xMin, w.yMin, w.xMax, w.yMax});
  s.Draw("SetOrigin", {w.originX, w.originY});
}

// One random area call with its centre or end points near the window.
struct RandomCall {
  const char* entry;
  std::vector<int> words;
};

RandomCall RandomAreaCall(std::mt19937& rng, const Window& w) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto x = [&] { return pick(w.xMin - 100, w.xMax + 100); };
  auto y = [&] { return pick(w.yMin - 100, w.yMax + 100); };
  switch (pick(0, 4)) {
    case 0: return {"DrawOval", {x(), y(), pick(0, 80), pick(0, 80), pick(0, 1)}};
    case 1: {
      const int x0 = x(), y0 = y();
      const int len = pick(0, 3) == 0 ? pick(0, 200) : 0;  // some 45-degree traces
      return {"DrawTrace", {x0, y0, len ? x0 + len : x(), len ? y0 - len : y(), pick(0, 41), pick(0, 2)}};
    }
    case 2: return {"DrawTrace", {x(), y(), x(), y(), pick(0, 25), 2}};
    default: {
      const int cx = x(), cy = y();
      return {"DrawThickArc",
              {cx, cy, cx + pick(-50, 50), cy + pick(-50, 50), cx + pick(-50, 50), cy + pick(-50, 50), pick(1, 120),
               pick(1, 40)}};
    }
  }
}

void Draw(AreaScreen& s, const RandomCall& c) {
  std::vector<Arg> args(c.words.begin(), c.words.end());
  switch (args.size()) {
    case 5: s.Draw(c.entry, {args[0], args[1], args[2], args[3], args[4]}); break;
    case 6: s.Draw(c.entry, {args[0], args[1], args[2], args[3], args[4], args[5]}); break;
    default: s.Draw(c.entry, {args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]}); break;
  }
}

// Nothing an area entry draws depends on the screen, so under XOR a second
// identical call restores every pixel.
TEST(AreaProperty, DrawnTwiceUnderXorRestoresTheScreen) {
  for (const uint32_t seed : TestSeeds(1, kSeeds)) {
    std::mt19937 rng(seed);
    AreaScreen s;
    s.Draw("SetXorMode", {});
    s.Draw("SetColor", {static_cast<int>(rng() % 15 + 1)});
    ApplyWindow(s, RandomWindow(rng));
    s.Draw("FillRect", {-32768, -32768, 32767, 0});  // a background to restore
    const std::vector<uint32_t> before = s.t.Planes();
    const Window w = RandomWindow(rng);
    ApplyWindow(s, w);
    const RandomCall c = RandomAreaCall(rng, w);
    Draw(s, c);
    Draw(s, c);
    ASSERT_TRUE(s.t.Planes() == before) << "seed " << seed << ": " << s.Calls();
  }
}

// At scale 1 no area primitive paints outside the clip window's device
// rectangle.
TEST(AreaProperty, NothingPaintedOutsideTheClipWindow) {
  for (const uint32_t seed : TestSeeds(1, kSeeds)) {
    std::mt19937 rng(seed);
    const Window w = RandomWindow(rng);
    for (int call = 0; call < 4; ++call) {
      AreaScreen s;
      ApplyWindow(s, w);
      Draw(s, RandomAreaCall(rng, w));
      const int right = w.originX + (w.xMax - w.xMin);
      const int bottom = w.originY + (w.yMax - w.yMin);
      for (const auto& [x, y] : s.t.Lit())
        ASSERT_TRUE(x >= w.originX && x <= right && y >= w.originY && y <= bottom)
            << "seed " << seed << ": pixel (" << x << ", " << y << ") after " << s.Calls();
    }
  }
}

// A thick arc lies in its ring, on its side of the centre, each row in one
// piece.
TEST(AreaProperty, ThickArcStaysInItsRingAndHalf) {
  for (const uint32_t seed : TestSeeds(1, kSeeds)) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int cx = 512, cy = 384;
    const int r = pick(1, 150), w = pick(1, 60);
    const int outer = r + (w | 1) - 1;
    const std::array<int, 8> words = {
        cx, cy, cx + pick(-300, 300), cy + pick(-300, 300), cx + pick(-300, 300), cy + pick(-300, 300), r, w};
    AreaScreen s;
    s.Draw("DrawThickArc", {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]});
    const PixelSet lit = s.t.Lit();
    if (lit.empty()) continue;
    const bool right = Ring(s, words).side == ArcSide::Right;
    for (const auto& [x, y] : lit) {
      const double dist = std::hypot(x - cx, y - cy);
      ASSERT_TRUE(dist >= r - 1.5 && dist <= outer + 1.5 && (right ? x > cx : x < cx))
          << "seed " << seed << ": pixel (" << x << ", " << y << ") after " << s.Calls();
    }
    ASSERT_TRUE(RowsAreSolid(lit)) << "seed " << seed << ": " << s.Calls();
  }
}

}  // namespace
}  // namespace svga::test
