// Two machines that start alike: one draws through a fast path (in a
// given instruction-set clone), the other through the exact path it stands
// for. Randomise gives both the same random screen, drawing state and
// adapter state; Same compares everything a drawing call can leave behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "areas/row_span.h"
#include "device/frame_buffer.h"
#include "device_compare.h"
#include "fixture.h"
#include "platform/isa.h"
#include "seed.h"

namespace svga::test {

struct Pair {
  explicit Pair(platform::Isa clone = platform::StartupIsa()) { EXPECT_TRUE(batch.Adapter().UseIsa(clone)); }
  TestPc batch, exact;
  void Both(const std::function<void(TestPc&)>& f) {
    f(batch);
    f(exact);
  }
};

// A random screen, a random scale, origin and clip window (some inverted
// or off the screen), XOR or OR in a random colour, and now and then a
// write mode or bit mask that the adapter's fast forms do not take.
// anyScale false keeps scale 1, for paths that only run there.
inline void Randomise(Pair& p, std::mt19937& rng, bool anyScale = true) {
  const uint16_t scale = static_cast<uint16_t>(anyScale && rng() % 3 == 0 ? 1 + rng() % 8 : 1);
  const auto w = [&](int lo, int hi) { return static_cast<int16_t>(lo + static_cast<int>(rng() % (hi - lo + 1))); };
  const int16_t cx0 = w(-200, 900), cy0 = w(-200, 700);
  const int16_t cx1 = rng() % 8 == 0 ? w(-300, 300) : static_cast<int16_t>(cx0 + w(0, 2000));
  const int16_t cy1 = static_cast<int16_t>(cy0 + w(-20, 2000));
  const int16_t ox = w(-100, 100), oy = w(-100, 100);
  const uint16_t color = static_cast<uint16_t>(rng() % 16);
  const bool xorMode = rng() % 2 == 0;
  const uint8_t mode = rng() % 6 == 0 ? static_cast<uint8_t>(rng() % 4) : 0;
  const uint8_t bitMask = rng() % 6 == 0 ? static_cast<uint8_t>(rng()) : 0xFF;
  std::vector<uint32_t> screen(128 * 768);
  for (uint32_t& v : screen) v = static_cast<uint32_t>(rng());
  p.Both([&](TestPc& t) {
    t.OpenFullScreen(8);
    for (uint32_t a = 0; a < screen.size(); ++a) t.Adapter().SetWord(a, screen[a]);
    t.Call("SetScale", {scale});
    t.Call("SetClipWindow", {cx0, cy0, cx1, cy1});
    t.Call("SetOrigin", {ox, oy});
    t.Call("SetColor", {color});
    if (xorMode) t.Call("SetXorMode");
    WriteGraphics(t.Drv(), platform::kGfxMode, mode);
    WriteGraphics(t.Drv(), platform::kGfxBitMask, bitMask);
    t.Adapter().Read(12345);  // latches to start from
  });
}

// The devices (SameDevice: planes, latches, registers, window, conventional
// memory) and the current position.
inline ::testing::AssertionResult Same(Pair& p) {
  if (::testing::AssertionResult same = SameDevice(p.batch, p.exact); !same) return same;
  const Driver& a = p.batch.Drv();
  const Driver& b = p.exact.Drv();
  if (a.state.curX != b.state.curX || a.state.curY != b.state.curY)
    return ::testing::AssertionFailure() << "the current position is (" << a.state.curX << ", " << a.state.curY
                                         << "), the exact path gives (" << b.state.curX << ", " << b.state.curY << ")";
  return ::testing::AssertionSuccess();
}

// The differential tests' own seed.
inline constexpr uint32_t kPairSeed = 1221;

// The reference: Bresenham's walk point by point, every point through
// MarkRowPoint (the same walk as WalkEdge's, each point marked).
inline void MarkEachPoint(Driver& d, RowSpanScan& scan, AreaPoint a, AreaPoint b) {
  int32_t xa = a.x, ya = a.y, xb = b.x, yb = b.y;
  const int32_t ax = std::abs(xb - xa), ay = std::abs(yb - ya);
  auto mark = [&](int32_t x, int32_t y) { MarkRowPoint(d, scan, static_cast<int16_t>(x), static_cast<int16_t>(y)); };
  if (ax > ay) {
    if (xa > xb) std::swap(xa, xb), std::swap(ya, yb);
    const int32_t ystep = ya <= yb ? 1 : -1;
    int32_t e = 2 * ay - ax;
    for (int32_t x = xa, y = ya; x <= xb; ++x) {
      mark(x, y);
      if (e > 0) {
        y += ystep;
        e += 2 * ay - 2 * ax;
      } else {
        e += 2 * ay;
      }
    }
  } else {
    if (ya > yb) std::swap(xa, xb), std::swap(ya, yb);
    const int32_t xstep = ax == ay ? (xb - xa == yb - ya ? 1 : -1) : (xa <= xb ? 1 : -1);
    int32_t e = 2 * ax - ay;
    for (int32_t x = xa, y = ya; y <= yb; ++y) {
      mark(x, y);
      if (ax == ay) {
        x += xstep;
      } else if (e > 0) {
        x += xstep;
        e += 2 * ax - 2 * ay;
      } else {
        e += 2 * ax;
      }
    }
  }
}

}  // namespace svga::test
