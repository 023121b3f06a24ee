#include "areas/thick_arc.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "areas/area_math.h"
#include "areas/row_span.h"
#include "core/driver.h"
#include "device/span_batch.h"
#include "lines/line.h"

namespace svga {

namespace {

// The side from the x components of the two rays; false when they lie
// strictly on opposite sides of the vertical through the centre. Only two
// vertical rays (a half ring) let their order pick the side.
bool ChooseArcSide(AreaPoint u1, AreaPoint u2, ArcSide& side) {
  if (u1.x > 0) {
    side = ArcSide::Right;
    return u2.x >= 0;
  }
  if (u1.x < 0) {
    side = ArcSide::Left;
    return u2.x <= 0;
  }
  if (u2.x != 0) side = u2.x < 0 ? ArcSide::Left : ArcSide::Right;
  else side = u1.y > u2.y ? ArcSide::Left : ArcSide::Right;
  return true;
}

// The squares are 16-by-16 signed products; their sum needs 32 unsigned bits.
uint32_t SquaredLength(AreaPoint u) {
  return static_cast<uint32_t>(int32_t{u.x} * u.x) + static_cast<uint32_t>(int32_t{u.y} * u.y);
}

// A corner on the circle of radius rad along a ray of direction u and
// length len: y by rescaling, x from the circle, so that the corner lies
// exactly on the rasterised circle.
AreaPoint ArcCorner(ArcSide side, AreaPoint u, uint16_t len, int16_t rad) {
  AreaPoint p;
  p.y = ScaleToRadius(u.y, rad, len);
  p.x = CircleX(side, p.y, uint32_t{static_cast<uint16_t>(rad)} * static_cast<uint16_t>(rad));
  return p;
}

// Every reached row as DrawLine would draw it (clipped and mapped), the
// rows painted as one batch.
void DrawArcRows(Driver& d, const RowSpanScan& scan) {
  const DrawState& s = d.state;
  SpanBatch spans(d);
  if (s.scale == 1) {
    // DrawLineSpan's steps for a table row at scale 1: the row is inside
    // the window and on the screen, the span cut at the window's sides and
    // then at the screen's. A span of more than one column asks for the
    // registers even where none of it is on the screen, as DrawLineSpan's
    // does; a single column only where it is painted.
    const int32_t off = int32_t{s.originX} - s.clipXMin;
    const int32_t originY = s.originY;
    const int16_t clipXMin = s.clipXMin, clipXMax = s.clipXMax;
    const int32_t highest = scan.highestMarked;
    int32_t lastRow = -1;
    int16_t lastRight = 0;
    for (int32_t i = scan.lowestMarked; i <= highest;) {
      const int32_t n = std::min<int32_t>(SpanBatch::kCapacity, highest - i + 1);
      platform::PixelRun* out = spans.Reserve(static_cast<uint32_t>(n));
      bool wide = false;
      const uint8_t* entry = RowSpanEntry(scan, i);
      for (const int32_t stop = i + n; i < stop; ++i, entry += kRowSpanEntryBytes) {
        const int16_t left = LoadRowSpanWord(entry);
        const int16_t right = LoadRowSpanWord(entry + 2);
        if (left > clipXMax || right < clipXMin || left > right) continue;
        lastRow = i;
        lastRight = right;
        int32_t x0 = std::max(left, clipXMin) + off;
        int32_t x1 = std::min(right, clipXMax) + off;
        if (x0 > x1) continue;  // a window whose sides are the wrong way round
        wide = wide || x0 != x1;
        x0 = std::max<int32_t>(x0, 0);
        x1 = std::min<int32_t>(x1, maxX);
        if (x0 > x1) continue;
        *out++ = {static_cast<int16_t>(originY + i), static_cast<int16_t>(x0), static_cast<int16_t>(x1)};
      }
      spans.Commit(out);
      if (wide) spans.RequestProgramming();
    }
    spans.Flush();
    if (lastRow >= 0) {
      d.state.curX = lastRight;
      d.state.curY = RowSpanWorldRow(d, lastRow);
    }
    return;
  }
  for (int32_t i = scan.lowestMarked; i <= scan.highestMarked; ++i) {
    const int16_t left = RowSpanLeft(scan, i);
    const int16_t right = RowSpanRight(scan, i);
    if (left > s.clipXMax || right < s.clipXMin || left > right) continue;
    const int16_t row = RowSpanWorldRow(d, i);
    DrawLineSpan(d, spans, left, right, row);
  }
  spans.Flush();
}

}  // namespace

int16_t CircleX(ArcSide side, int16_t y, uint32_t rad2) {
  const uint16_t x = ISqrt(rad2 - static_cast<uint32_t>(int32_t{y} * y));
  return side == ArcSide::Left ? static_cast<int16_t>(-int32_t{x}) : static_cast<int16_t>(x);
}

void MarkArcPoint(Driver& d, RowSpanScan& scan, const ThickArc& arc, int16_t x, int16_t y) {
  const AreaPoint c = arc.arcCentre;
  MarkRowPoint(d, scan, static_cast<int16_t>(c.x + x), static_cast<int16_t>(c.y + y));
}

void WalkRadialEdge(Driver& d, RowSpanScan& scan, const ThickArc& arc, AreaPoint p, AreaPoint q) {
  auto mark = [&](int64_t x, int64_t y) {
    MarkArcPoint(d, scan, arc, static_cast<int16_t>(x), static_cast<int16_t>(y));
  };
  if (std::abs(int32_t{q.x} - p.x) <= std::abs(int32_t{q.y} - p.y)) {
    if (p.y > q.y) std::swap(p, q);
    const int64_t dx = int32_t{q.x} - p.x;
    int64_t dy = int32_t{q.y} - p.y;
    if (dy == 0) dy = 1;
    // Rounded by half the divisor, then truncated toward zero.
    for (int32_t y = p.y; y <= q.y; ++y) mark(p.x + ((y - p.y) * dx + dy / 2) / dy, y);
  } else {
    if (p.x > q.x) std::swap(p, q);
    const int64_t dx = int32_t{q.x} - p.x;
    const int64_t dy = int32_t{q.y} - p.y;
    for (int32_t x = p.x; x <= q.x; ++x) mark(x, p.y + ((x - p.x) * dy + dx / 2) / dx);
  }
}

void WalkArcEdge(Driver& d, RowSpanScan& scan, const ThickArc& arc, AreaPoint p, AreaPoint q, int16_t rad) {
  if (p.y > q.y) std::swap(p, q);
  const uint32_t rad2 = uint32_t{static_cast<uint16_t>(rad)} * static_cast<uint16_t>(rad);
  const AreaPoint c = arc.arcCentre;
  const int32_t top = int32_t{c.y} + p.y, bottom = int32_t{c.y} + q.y;
  if (uint8_t* entry = TableRowsFrom(d, scan, top, bottom)) {
    // Table rows all: each point widens its entry directly, x wrapped to
    // 16 bits as MarkArcPoint takes it.
    for (int32_t y = p.y; y <= q.y; ++y, entry += kRowSpanEntryBytes) {
      const auto x = static_cast<int16_t>(c.x + CircleX(arc.side, static_cast<int16_t>(y), rad2));
      WidenEntry(entry, x, x);
    }
    MarkRowsReached(d, scan, top, bottom);
    return;
  }
  for (int32_t y = p.y; y <= q.y; ++y) {
    const auto row = static_cast<int16_t>(y);
    MarkArcPoint(d, scan, arc, CircleX(arc.side, row, rad2), row);
  }
}

std::optional<ThickArc> MakeThickArc(const Driver& d, int16_t cx, int16_t cy, int16_t xs, int16_t ys, int16_t xe,
                                     int16_t ye, int16_t r, int16_t w) {
  const DrawState& s = d.state;
  ThickArc a;
  // A negative width is no ring; an outer radius beyond the 16-bit range
  // would wrap, and draws nothing as a wrapped one does.
  if (w < 0) return std::nullopt;
  const int32_t outer = int32_t{r} + (w | 1) - 1;
  if (r <= 0 || outer <= 0 || outer > INT16_MAX) return std::nullopt;
  a.r = r;
  a.R = static_cast<int16_t>(outer);
  if (static_cast<int16_t>(cx - a.R) > s.clipXMax || static_cast<int16_t>(cx + a.R) < s.clipXMin ||
      static_cast<int16_t>(cy - a.R) > s.clipYMax || static_cast<int16_t>(cy + a.R) < s.clipYMin)
    return std::nullopt;
  a.arcCentre = {cx, cy};
  a.u1 = {static_cast<int16_t>(xs - cx), static_cast<int16_t>(ys - cy)};
  a.u2 = {static_cast<int16_t>(xe - cx), static_cast<int16_t>(ye - cy)};
  if (!ChooseArcSide(a.u1, a.u2, a.side)) return std::nullopt;
  a.len1 = ISqrt(SquaredLength(a.u1));
  a.len2 = ISqrt(SquaredLength(a.u2));
  a.a1 = ArcCorner(a.side, a.u1, a.len1, a.r);
  a.a2 = ArcCorner(a.side, a.u2, a.len2, a.r);
  a.b1 = ArcCorner(a.side, a.u1, a.len1, a.R);
  a.b2 = ArcCorner(a.side, a.u2, a.len2, a.R);
  return a;
}

void DrawThickArc(Driver& d, int16_t cx, int16_t cy, int16_t xs, int16_t ys, int16_t xe, int16_t ye, int16_t r,
                  int16_t w) {
  const std::optional<ThickArc> ring = MakeThickArc(d, cx, cy, xs, ys, xe, ye, r, w);
  if (!ring) return;
  const ThickArc& a = *ring;
  RowSpanScan scan;
  SetRowSpanBounds(d, scan);
  if (!InitRowSpanTable(d, scan)) return;
  WalkRadialEdge(d, scan, a, a.a1, a.b1);
  WalkRadialEdge(d, scan, a, a.a2, a.b2);
  WalkArcEdge(d, scan, a, a.a1, a.a2, a.r);
  WalkArcEdge(d, scan, a, a.b1, a.b2, a.R);
  DrawArcRows(d, scan);
}

}  // namespace svga
