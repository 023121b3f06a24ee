// An edge walked a row at a time, with the row tests worked out once for
// the whole edge, and two parallel edges walked as one, mark the
// RowSpanTable exactly as marking each point through MarkRowPoint does:
// the same ScratchBuffer bytes and the same rows reached, for edges inside,
// across and outside the table's rows.
#include <random>

#include "adapter_differential.h"
#include "area_pair.h"
#include "areas/row_span.h"
#include "fixture.h"

namespace svga::test {
namespace {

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
      const auto near = [&](int dx, int dy) {
        return AreaPoint{static_cast<int16_t>(p.x + w(-dx, dx)), static_cast<int16_t>(p.y + w(-dy, dy))};
      };
      const int shape = static_cast<int>(rng() % 6);
      // Anywhere, short, long and flat, long and steep.
      const AreaPoint q = shape == 0   ? AreaPoint{w(-400, 1400), w(-400, 1400)}
                          : shape == 1 ? near(1500, 4)
                          : shape == 2 ? near(4, 1500)
                                       : near(150, 150);
      what += ", edge (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")-(" + std::to_string(q.x) + ", " +
              std::to_string(q.y) + ")";
      if (rng() % 2 == 0) {
        WalkEdge(fast.Drv(), a, p, q);
        MarkEachPoint(exact.Drv(), b, p, q);
        continue;
      }
      // A second edge running the same way, as the long sides of a trace.
      const int16_t tx = w(-300, 300), ty = w(-300, 300);
      const AreaPoint p2{static_cast<int16_t>(p.x + tx), static_cast<int16_t>(p.y + ty)};
      const AreaPoint q2{static_cast<int16_t>(q.x + tx), static_cast<int16_t>(q.y + ty)};
      what += " and its parallel moved by (" + std::to_string(tx) + ", " + std::to_string(ty) + ")";
      WalkParallelEdges(fast.Drv(), a, p, q, p2, q2);
      MarkEachPoint(exact.Drv(), b, p, q);
      MarkEachPoint(exact.Drv(), b, p2, q2);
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
