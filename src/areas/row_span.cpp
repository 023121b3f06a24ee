#include "areas/row_span.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "core/draw_state.h"
#include "core/driver.h"
#include "device/frame_buffer.h"
#include "platform/combine.h"

namespace svga {

namespace {

int16_t Saturate(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

// The ScratchBuffer's 16 KiB as bytes of the machine's conventional memory.
// The table is written and read several times per row, so it is reached
// directly rather than byte by byte through the bus; the bounds are those
// of the driver's own block.
uint8_t* ScratchBytes(Driver& d) {
  const FarPtr p = d.display.ScratchBuffer;
  if (p.seg == 0) return nullptr;
  const uint32_t base = platform::Linear(p.seg, p.off);
  if (base + kScratchBytes > platform::kConventionalSize) return nullptr;
  return d.pc.bus.Conventional() + base;
}

}  // namespace

void SetRowSpanBounds(const Driver& d, RowSpanScan& scan) {
  const DrawState& s = d.state;
  const int32_t scale = EffectiveScale(d.state);
  // Table index i lands on device row originY + i; these are the indices
  // from the top of the window down to the screen's bottom row. Counted in
  // 32 bits: a window near the top of the world range would wrap in 16.
  const int32_t screenRows = int32_t{maxY} - s.originY + 1;
  const int64_t bottomRow = int64_t{s.clipYMin} + int64_t{screenRows} * scale - 1;
  scan.lastRow = static_cast<int32_t>(std::min<int64_t>(s.clipYMax, bottomRow));
  scan.firstIndex = std::max<int32_t>(0, -int32_t{s.originY});
  scan.lastIndex = scan.lastRow < s.clipYMin ? -1
                                             : std::min<int32_t>(screenRows - 1, (scan.lastRow - s.clipYMin) / scale);
}

bool InitRowSpanTable(Driver& d, RowSpanScan& scan) {
  const DrawState& s = d.state;
  scan.entries = ScratchBytes(d);
  scan.lowestMarked = scan.lastIndex + 1;
  scan.highestMarked = scan.firstIndex - 1;
  if (scan.entries == nullptr || scan.lastIndex < scan.firstIndex) return false;
  // Saturated rather than wrapped: a window reaching the end of the world
  // range would otherwise start its entries with left < right, and rows no
  // edge reached would be drawn.
  scan.leftStart = Saturate(int32_t{s.clipXMax} + 2);
  scan.rightStart = Saturate(int32_t{s.clipXMin} - 2);
  const auto bytes = static_cast<size_t>(std::min(scan.lastIndex - scan.firstIndex + 1, kRowSpanCapacity)) *
                     kRowSpanEntryBytes;  // at most 768 entries
  // One entry's four bytes, filled over the table in the widest vectors.
  std::array<uint8_t, kRowSpanEntryBytes> entry;
  StoreRowSpanWord(entry.data(), scan.leftStart);
  StoreRowSpanWord(entry.data() + 2, scan.rightStart);
  uint32_t pattern;
  std::memcpy(&pattern, entry.data(), sizeof pattern);
  platform::FillPattern(scan.entries, static_cast<uint32_t>(bytes / kRowSpanEntryBytes), pattern);
  return true;
}

namespace {

// Bresenham's walk from a to b, handing markRun(lo, hi, y) the points of
// each row it crosses: x from lo to hi on row y. The points of one row
// widen its span exactly as the row's two outermost points do, so a row
// costs the same whatever the number of its points.
template <typename MarkRun>
void WalkRows(AreaPoint a, AreaPoint b, MarkRun markRun) {
  // Differences in 32 bits, so that no corner pair can wrap the walk.
  int32_t xa = a.x, ya = a.y, xb = b.x, yb = b.y;
  const int32_t ax = std::abs(xb - xa);
  const int32_t ay = std::abs(yb - ya);
  if (ax > ay) {
    if (xa > xb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
    }
    if (ay == 0) {
      markRun(xa, xb, ya);
      return;
    }
    // Point by point the walk steps y after the point whose error term e is
    // above 0, and adds 2ay to e at every x and takes 2ax off it at every
    // y step. So the row starting with error e ends after k more points,
    // k the least k >= 0 with e + 2ay k > 0. The first row takes a
    // quotient; on every later row e lies in (2ay - 2ax, 4ay - 2ax], which
    // leaves k0 = ax / ay - 1 or k0 + 1: the one test below.
    const int32_t ystep = ya <= yb ? 1 : -1;
    const int32_t m = 2 * ay;
    const int32_t k0 = ax / ay - 1;
    const int32_t mk0 = m * k0;
    // The error after a row of k0 + 1 or k0 + 2 points, then the y step:
    // added as one of two constants, so that no multiply lies on the chain
    // from one row's error term to the next.
    const int32_t shorter = mk0 + 2 * ay - 2 * ax;
    const int32_t longer = shorter + m;
    int32_t e = 2 * ay - ax;
    const int32_t k = e > 0 ? 0 : -e / m + 1;
    int32_t x = xa, y = ya;
    {
      const int32_t end = x + k;
      if (end >= xb) {
        markRun(x, xb, y);
        return;
      }
      markRun(x, end, y);
      e += m * k + 2 * ay - 2 * ax;
      x = end + 1;
      y += ystep;
    }
    for (;; y += ystep) {
      const bool more = e + mk0 <= 0;  // no branch: the choice follows the slope's remainder
      const int32_t end = x + k0 + static_cast<int32_t>(more);
      if (end >= xb) {
        markRun(x, xb, y);
        return;
      }
      markRun(x, end, y);
      e += more ? longer : shorter;
      x = end + 1;
    }
  }
  if (ya > yb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  if (ay > ax) {
    // One point a row; x moves after a row whose error term is above 0.
    const int32_t xstep = xa <= xb ? 1 : -1;
    // The two increments of the error term as constants, chosen with no
    // multiply on the chain from one row to the next.
    const int32_t straight = 2 * ax, diagonal = 2 * ax - 2 * ay;
    int32_t e = 2 * ax - ay;
    for (int32_t x = xa, y = ya;; ++y) {
      markRun(x, x, y);
      if (y >= yb) return;
      const bool step = e > 0;
      x += step ? xstep : 0;
      e += step ? diagonal : straight;
    }
  }
  const int32_t xstep = xb - xa == yb - ya ? 1 : -1;
  for (int32_t x = xa, y = ya; y <= yb; ++y, x += xstep) markRun(x, x, y);
}

}  // namespace

uint8_t* TableRowsFrom(const Driver& d, const RowSpanScan& scan, int32_t top, int32_t bottom) {
  const DrawState& s = d.state;
  if (s.scale != 1 || scan.entries == nullptr || top < s.clipYMin || bottom > scan.lastRow ||
      top - s.clipYMin < scan.firstIndex || bottom - s.clipYMin > scan.lastIndex)
    return nullptr;
  return RowSpanEntry(scan, top - s.clipYMin);
}

void MarkRowsReached(const Driver& d, RowSpanScan& scan, int32_t top, int32_t bottom) {
  scan.lowestMarked = std::min(scan.lowestMarked, top - d.state.clipYMin);
  scan.highestMarked = std::max(scan.highestMarked, bottom - d.state.clipYMin);
}

void WalkEdge(Driver& d, RowSpanScan& scan, AreaPoint a, AreaPoint b) {
  // The walk visits every row from one end's to the other's.
  const int32_t top = std::min(a.y, b.y);
  const int32_t bottom = std::max(a.y, b.y);
  // One walk for both cases keeps the code small; the test is the same for
  // every row of the edge.
  uint8_t* const first = TableRowsFrom(d, scan, top, bottom);
  WalkRows(a, b, [&](int32_t lo, int32_t hi, int32_t y) {
    if (first) {
      WidenEntry(first + (y - top) * kRowSpanEntryBytes, static_cast<int16_t>(lo), static_cast<int16_t>(hi));
      return;
    }
    MarkRowPoint(d, scan, static_cast<int16_t>(lo), static_cast<int16_t>(y));
    if (hi != lo) MarkRowPoint(d, scan, static_cast<int16_t>(hi), static_cast<int16_t>(y));
  });
  if (first) MarkRowsReached(d, scan, top, bottom);
}

void WalkParallelEdges(Driver& d, RowSpanScan& scan, AreaPoint a, AreaPoint b, AreaPoint c, AreaPoint e) {
  // Bresenham's walk looks only at the differences of its end points, so
  // the walk from c to e is the walk from a to b moved by c - a when the
  // two edges run the same way: one walk marks both.
  const int32_t sx = int32_t{c.x} - a.x, sy = int32_t{c.y} - a.y;
  const int32_t top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  uint8_t* const first = TableRowsFrom(d, scan, top, bottom);
  uint8_t* const moved = TableRowsFrom(d, scan, top + sy, bottom + sy);
  if (int32_t{e.x} - c.x == int32_t{b.x} - a.x && int32_t{e.y} - c.y == int32_t{b.y} - a.y && first && moved) {
    WalkRows(a, b, [first, moved, top, sx](int32_t lo, int32_t hi, int32_t y) {
      const int32_t at = (y - top) * kRowSpanEntryBytes;
      WidenEntry(first + at, static_cast<int16_t>(lo), static_cast<int16_t>(hi));
      WidenEntry(moved + at, static_cast<int16_t>(lo + sx), static_cast<int16_t>(hi + sx));
    });
    MarkRowsReached(d, scan, top, bottom);
    MarkRowsReached(d, scan, top + sy, bottom + sy);
    return;
  }
  WalkEdge(d, scan, a, b);
  WalkEdge(d, scan, c, e);
}

int16_t RowSpanWorldRow(const Driver& d, int32_t index) {
  return static_cast<int16_t>(d.state.clipYMin + index * EffectiveScale(d.state));
}

}  // namespace svga
