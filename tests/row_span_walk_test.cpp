// An edge walked with the row tests worked out once for the whole edge
// marks the RowSpanTable exactly as marking each point through
// MarkRowPoint does: the same ScratchBuffer bytes and the same rows
// reached, for edges inside, across and outside the table's rows.
#include <random>

#include "areas/row_span.h"
#include "adapter_differential.h"
#include "fixture.h"

namespace svga::test {
namespace {

// The reference: Bresenham's walk point by point, every point through
// MarkRowPoint (the same walk as WalkEdge's, each point marked).
void MarkEachPoint(Driver& d, RowSpanScan& scan, AreaPoint a, AreaPoint b) {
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

class RowSpanWalk : public AdapterDifferential {};

TEST_F(RowSpanWalk, WholeEdgeTestsEqualEachPoint) {
  for (int round = 0; round < 200; ++round) {
    TestPc fast, exact;
    const auto w = [&](int lo, int hi) { return static_cast<int16_t>(lo + static_cast<int>(rng() % (hi - lo + 1))); };
    const uint16_t scale = static_cast<uint16_t>(rng() % 4 == 0 ? 2 + rng() % 5 : 1);
    const int16_t cx0 = w(-300, 600), cy0 = w(-300, 600);
    const int16_t cx1 = static_cast<int16_t>(cx0 + w(0, 1500)), cy1 = static_cast<int16_t>(cy0 + w(-10, 1500));
    const int16_t ox = w(-200, 200), oy = w(-200, 200);
    for (TestPc* t : {&fast, &exact}) {
      t->OpenFullScreen(8);
      t->Call("SetScale", {scale});
      t->Call("SetClipWindow", {cx0, cy0, cx1, cy1});
      t->Call("SetOrigin", {ox, oy});
    }
    RowSpanScan a, b;
    SetRowSpanBounds(fast.Drv(), a);
    SetRowSpanBounds(exact.Drv(), b);
    if (!InitRowSpanTable(fast.Drv(), a) || !InitRowSpanTable(exact.Drv(), b)) continue;
    const int edges = 1 + static_cast<int>(rng() % 6);
    std::string what = "round " + std::to_string(round);
    for (int i = 0; i < edges; ++i) {
      const AreaPoint p{w(-400, 1400), w(-400, 1400)};
      const AreaPoint q = rng() % 3 == 0 ? AreaPoint{w(-400, 1400), w(-400, 1400)}
                                         : AreaPoint{static_cast<int16_t>(p.x + w(-150, 150)),
                                                     static_cast<int16_t>(p.y + w(-150, 150))};
      what += ", edge (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")-(" + std::to_string(q.x) + ", " +
              std::to_string(q.y) + ")";
      WalkEdge(fast.Drv(), a, p, q);
      MarkEachPoint(exact.Drv(), b, p, q);
    }
    const uint8_t* x = fast.Pc().bus.Conventional();
    const uint8_t* y = exact.Pc().bus.Conventional();
    ASSERT_TRUE(std::equal(x, x + platform::kConventionalSize, y)) << what;
    ASSERT_EQ(a.lowestMarked, b.lowestMarked) << what;
    ASSERT_EQ(a.highestMarked, b.highestMarked) << what;
  }
}

}  // namespace
}  // namespace svga::test
