// Filled circles, general diagonal traces and thick arcs against their
// steps drawn the slow way: the row-span table filled entry by entry and
// marked point by point, every row drawn by DrawDeviceSegment or DrawLine,
// every disc span by DrawLine,
// each of those programming the registers and painting byte by byte. Both
// machines start from the same random screen and adapter state (XOR and
// OR, any colour, now and then a write mode or bit mask the fast forms do
// not take); afterwards the planes, latches, window, registers, current
// position and all of conventional memory, the ScratchBuffer's table
// included, must agree, in every instruction-set clone.
#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "area_pair.h"
#include "areas/area_math.h"
#include "areas/oval.h"
#include "areas/row_span.h"
#include "areas/thick_arc.h"
#include "areas/trace.h"
#include "core/draw_state.h"
#include "every_clone.h"
#include "lines/device_line.h"
#include "lines/line.h"
#include "platform/memory.h"

namespace svga::test {
namespace {

// The filled circle at scale 1 as its midpoint loop reads: two DrawLine
// spans for every point, two more on each step that lowers y.
void ReferenceDisc(Driver& d, int16_t cx, int16_t cy, int16_t r) {
  const DrawState& s = d.state;
  d.state.curX = cx;
  d.state.curY = cy;
  if (static_cast<int16_t>(cx - r) > s.clipXMax || static_cast<int16_t>(cx + r) < s.clipXMin ||
      static_cast<int16_t>(cy - r) > s.clipYMax || static_cast<int16_t>(cy + r) < s.clipYMin || r <= 0)
    return;
  const auto pair = [&](int32_t half, int32_t rows) {
    const auto left = static_cast<int16_t>(cx - half), right = static_cast<int16_t>(cx + half);
    DrawLine(d, left, static_cast<int16_t>(cy + rows), right, static_cast<int16_t>(cy + rows));
    DrawLine(d, left, static_cast<int16_t>(cy - rows), right, static_cast<int16_t>(cy - rows));
  };
  int32_t x = 0, y = r, e = 1 - int32_t{r}, dE = 1, dSE = 1 - 2 * int32_t{r};
  for (;;) {
    pair(y, x);
    dE += 2;
    if (e < 0) {
      dSE += 2;
      e += dE;
    } else {
      dSE += 4;
      e += dSE;
      pair(x, y);
      --y;
    }
    ++x;
    if (x < y) continue;
    if (x == y) pair(y, x);
    return;
  }
}

int16_t Saturated(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// The table from the start of the ScratchBuffer, set entry by entry.
void ReferenceTableStart(Driver& d, RowSpanScan& scan) {
  const DrawState& s = d.state;
  const FarPtr buffer = d.display.ScratchBuffer;
  scan.entries = d.pc.bus.Conventional() + platform::Linear(buffer.seg, buffer.off);
  scan.lowestMarked = scan.lastIndex + 1;
  scan.highestMarked = scan.firstIndex - 1;
  for (int32_t i = scan.firstIndex; i <= std::min(scan.lastIndex, scan.firstIndex + kRowSpanCapacity - 1); ++i) {
    StoreRowSpanWord(RowSpanEntry(scan, i), Saturated(int32_t{s.clipXMax} + 2));
    StoreRowSpanWord(RowSpanEntry(scan, i) + 2, Saturated(int32_t{s.clipXMin} - 2));
  }
}

// A general diagonal trace at scale 1 as its steps read.
void ReferenceTrace(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t width, uint16_t style) {
  const DrawState& s = d.state;
  RowSpanScan scan;
  SetRowSpanBounds(d, scan);
  const TraceBody a = MakeTraceBody(x0, y0, x1, y1, width);
  const std::initializer_list<AreaPoint> corners = {a.P1, a.P2, a.P3, a.P4};
  const auto byX = [](AreaPoint p, AreaPoint q) { return p.x < q.x; };
  const auto byY = [](AreaPoint p, AreaPoint q) { return p.y < q.y; };
  if (std::min(corners, byX).x > s.clipXMax || std::max(corners, byX).x < s.clipXMin ||
      std::min(corners, byY).y > scan.lastRow || std::max(corners, byY).y < s.clipYMin) {
    d.state.curX = x1;
    d.state.curY = y1;
    return;
  }
  if (scan.lastIndex >= scan.firstIndex) {
    ReferenceTableStart(d, scan);
    MarkEachPoint(d, scan, a.P1, a.P3);
    MarkEachPoint(d, scan, a.P1, a.P2);
    MarkEachPoint(d, scan, a.P2, a.P4);
    MarkEachPoint(d, scan, a.P3, a.P4);
    for (int32_t i = scan.lowestMarked; i <= scan.highestMarked; ++i) {
      const int16_t left = std::max(RowSpanLeft(scan, i), s.clipXMin);
      const int16_t right = std::min(RowSpanRight(scan, i), s.clipXMax);
      if (left > right) continue;
      const int32_t c0 = std::max<int32_t>(int32_t{left} - s.clipXMin + s.originX, 0);
      const int32_t c1 = std::min<int32_t>(int32_t{right} - s.clipXMin + s.originX, maxX);
      if (c0 > c1) continue;
      DrawDeviceSegment(d, c0, s.originY + i, c1, s.originY + i);
    }
  }
  if ((style & 0xFF) == 2 && a.h >= 2) {
    ReferenceDisc(d, x1, y1, a.h);
    ReferenceDisc(d, x0, y0, a.h);
  }
  d.state.curX = x1;
  d.state.curY = y1;
}

// The thick arc as its steps read: every edge point marked through
// MarkRowPoint, the roots by the iteration, every row through DrawLine.
void ReferenceThickArc(Driver& d, int16_t cx, int16_t cy, int16_t xs, int16_t ys, int16_t xe, int16_t ye, int16_t r,
                       int16_t w) {
  const std::optional<ThickArc> ring = MakeThickArc(d, cx, cy, xs, ys, xe, ye, r, w);
  if (!ring) return;
  const ThickArc& a = *ring;
  const DrawState& s = d.state;
  RowSpanScan scan;
  SetRowSpanBounds(d, scan);
  if (scan.lastIndex < scan.firstIndex) return;
  ReferenceTableStart(d, scan);
  WalkRadialEdge(d, scan, a, a.a1, a.b1);
  WalkRadialEdge(d, scan, a, a.a2, a.b2);
  const auto arcEdge = [&](AreaPoint p, AreaPoint q, int16_t rad) {
    if (p.y > q.y) std::swap(p, q);
    const uint32_t rad2 = uint32_t{static_cast<uint16_t>(rad)} * static_cast<uint16_t>(rad);
    for (int32_t y = p.y; y <= q.y; ++y) {
      const uint16_t root = ISqrtIteration(rad2 - static_cast<uint32_t>(y * y));
      const int32_t x = a.side == ArcSide::Left ? -int32_t{root} : int32_t{root};
      MarkRowPoint(d, scan, static_cast<int16_t>(a.arcCentre.x + x), static_cast<int16_t>(a.arcCentre.y + y));
    }
  };
  arcEdge(a.a1, a.a2, a.r);
  arcEdge(a.b1, a.b2, a.R);
  for (int32_t i = scan.lowestMarked; i <= scan.highestMarked; ++i) {
    const int16_t left = RowSpanLeft(scan, i), right = RowSpanRight(scan, i);
    if (left > s.clipXMax || right < s.clipXMin || left > right) continue;
    const int16_t row = RowSpanWorldRow(d, i);
    DrawLine(d, left, row, right, row);
  }
}

using AreaDifferential = EveryClone<>;

int16_t Pick(std::mt19937& rng, int lo, int hi) {
  return static_cast<int16_t>(lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)));
}

TEST_P(AreaDifferential, FilledCirclesEqualTheirDrawLineSpans) {
  const uint32_t seed = TestSeed(kPairSeed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 80; ++round) {
    Pair p(Clone());
    Randomise(p, rng, false);
    std::string calls;
    for (int call = 0; call < 4; ++call) {
      // Small and large radii (the spans of one disc in one batch or more),
      // wholly on the screen and across its edges.
      int16_t r = rng() % 5 == 0 ? Pick(rng, 100, 900) : Pick(rng, 1, 60);
      int16_t x = Pick(rng, -150, 1200), y = Pick(rng, -150, 900);
      if (call == 0) {
        // On the screen, about as many spans as one batch holds.
        r = Pick(rng, 120, 132);
        x = Pick(rng, 400, 600);
        y = Pick(rng, 300, 450);
      }
      calls += " DrawOval(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(r) + ")";
      DrawOval(p.batch.Drv(), x, y, static_cast<uint16_t>(r), static_cast<uint16_t>(r), 1);
      ReferenceDisc(p.exact.Drv(), x, y, r);
    }
    ASSERT_TRUE(Same(p)) << "seed " << seed << " round " << round << ":" << calls;
  }
}

TEST_P(AreaDifferential, DiagonalTracesEqualTheirStepsRowByRow) {
  const uint32_t seed = TestSeed(kPairSeed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 150; ++round) {
    Pair p(Clone());
    Randomise(p, rng, false);
    std::string calls;
    for (int call = 0; call < 3; ++call) {
      // Short and long traces in any direction, some reaching off the
      // screen or the window, some far off it, widths up to huge.
      int16_t x0, y0, x1, y1;
      do {
        x0 = Pick(rng, -300, 1300);
        y0 = Pick(rng, -300, 1000);
        const int reach = rng() % 4 == 0 ? 3000 : 220;
        x1 = static_cast<int16_t>(x0 + Pick(rng, -reach, reach));
        y1 = static_cast<int16_t>(y0 + Pick(rng, -reach, reach));
        if (rng() % 10 == 0) x1 = static_cast<int16_t>(x0 + (y1 - y0) + Pick(rng, -1, 1));  // near 45 degrees
      } while (MakeTraceBody(x0, y0, x1, y1, 1).kind != TraceBodyKind::General);
      const uint16_t width = static_cast<uint16_t>(rng() % 8 == 0 ? Pick(rng, 40, 1500) : Pick(rng, 0, 41));
      const uint16_t style = rng() % 3 == 0 ? 1 : 2;
      calls += " DrawTrace(" + std::to_string(x0) + ", " + std::to_string(y0) + ", " + std::to_string(x1) + ", " +
               std::to_string(y1) + ", " + std::to_string(width) + ", " + std::to_string(style) + ")";
      DrawTrace(p.batch.Drv(), x0, y0, x1, y1, width, style);
      ReferenceTrace(p.exact.Drv(), x0, y0, x1, y1, width, style);
    }
    ASSERT_TRUE(Same(p)) << "seed " << seed << " round " << round << ":" << calls;
  }
}

// Horizontal, vertical and 45-degree bodies paint directly; their discs
// follow, both from one batch. The same as the flat trace and then each
// disc the slow way; a 45-degree body wholly off the window draws neither.
TEST_P(AreaDifferential, RoundEndsOfStraightBodiesEqualFlatTraceThenDiscs) {
  const uint32_t seed = TestSeed(kPairSeed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 100; ++round) {
    Pair p(Clone());
    Randomise(p, rng, false);
    std::string calls;
    for (int call = 0; call < 3; ++call) {
      const int16_t x0 = Pick(rng, -300, 1300), y0 = Pick(rng, -300, 1000);
      const int16_t len = rng() % 6 == 0 ? 0 : Pick(rng, -400, 400);
      int16_t x1 = x0, y1 = y0;
      switch (rng() % 3) {
        case 0: x1 = static_cast<int16_t>(x0 + len); break;
        case 1: y1 = static_cast<int16_t>(y0 + len); break;
        default:
          x1 = static_cast<int16_t>(x0 + len);
          y1 = static_cast<int16_t>(y0 + (rng() % 2 ? len : -len));
          break;
      }
      const uint16_t width = static_cast<uint16_t>(rng() % 8 == 0 ? Pick(rng, 40, 1500) : Pick(rng, 0, 41));
      calls += " DrawTrace(" + std::to_string(x0) + ", " + std::to_string(y0) + ", " + std::to_string(x1) + ", " +
               std::to_string(y1) + ", " + std::to_string(width) + ", 2)";
      DrawTrace(p.batch.Drv(), x0, y0, x1, y1, width, 2);
      Driver& d = p.exact.Drv();
      DrawTrace(d, x0, y0, x1, y1, width, 1);
      const TraceBody a = MakeTraceBody(x0, y0, x1, y1, width);
      RowSpanScan scan;
      SetRowSpanBounds(d, scan);
      const DrawState& s = d.state;
      const auto byX = [](AreaPoint u, AreaPoint v) { return u.x < v.x; };
      const auto byY = [](AreaPoint u, AreaPoint v) { return u.y < v.y; };
      const std::initializer_list<AreaPoint> corners = {a.P1, a.P2, a.P3, a.P4};
      const bool skipped = a.kind == TraceBodyKind::Diagonal45 &&
                           (std::min(corners, byX).x > s.clipXMax || std::max(corners, byX).x < s.clipXMin ||
                            std::min(corners, byY).y > scan.lastRow || std::max(corners, byY).y < s.clipYMin);
      if (!skipped && a.h >= 2) {
        ReferenceDisc(d, x1, y1, a.h);
        ReferenceDisc(d, x0, y0, a.h);
      }
      d.state.curX = x1;
      d.state.curY = y1;
    }
    ASSERT_TRUE(Same(p)) << "seed " << seed << " round " << round << ":" << calls;
  }
}

TEST_P(AreaDifferential, ThickArcsEqualTheirStepsRowByRow) {
  const uint32_t seed = TestSeed(kPairSeed);
  std::mt19937 rng(seed);
  for (int round = 0; round < 150; ++round) {
    Pair p(Clone());
    Randomise(p, rng, false);
    std::string calls;
    for (int call = 0; call < 3; ++call) {
      // Rings on and off the screen and the window, thin to wide, rays in
      // any direction (some on opposite sides, some on the centre).
      const int16_t cx = Pick(rng, -200, 1200), cy = Pick(rng, -200, 950);
      const int spread = rng() % 3 == 0 ? 2000 : 120;
      const int16_t xs = static_cast<int16_t>(cx + Pick(rng, -spread, spread));
      const int16_t ys = static_cast<int16_t>(cy + Pick(rng, -spread, spread));
      const int16_t xe = rng() % 8 == 0 ? cx : static_cast<int16_t>(cx + Pick(rng, -spread, spread));
      const int16_t ye = static_cast<int16_t>(cy + Pick(rng, -spread, spread));
      const int16_t r = rng() % 6 == 0 ? Pick(rng, 200, 900) : Pick(rng, 1, 150);
      const int16_t w = rng() % 6 == 0 ? Pick(rng, 100, 600) : Pick(rng, 0, 40);
      calls += " DrawThickArc(" + std::to_string(cx) + ", " + std::to_string(cy) + ", " + std::to_string(xs) + ", " +
               std::to_string(ys) + ", " + std::to_string(xe) + ", " + std::to_string(ye) + ", " + std::to_string(r) +
               ", " + std::to_string(w) + ")";
      DrawThickArc(p.batch.Drv(), cx, cy, xs, ys, xe, ye, r, w);
      ReferenceThickArc(p.exact.Drv(), cx, cy, xs, ys, xe, ye, r, w);
    }
    ASSERT_TRUE(Same(p)) << "seed " << seed << " round " << round << ":" << calls;
  }
}

SVGA_EVERY_CLONE(AreaDifferential);

}  // namespace
}  // namespace svga::test
