#include "areas/trace.h"

#include <algorithm>

#include "areas/area_math.h"
#include "areas/oval.h"
#include "areas/row_span.h"
#include "core/draw_state.h"
#include "core/driver.h"
#include "device/span_batch.h"
#include "lines/device_line.h"
#include "lines/line.h"
#include "lines/raster.h"
#include "lines/rect.h"

namespace svga {

namespace {

uint16_t Magnitude(int16_t v) { return v < 0 ? static_cast<uint16_t>(-int32_t{v}) : static_cast<uint16_t>(v); }

// dy = 0 comes first, so a zero-length trace counts as horizontal.
TraceBodyKind ClassifyTrace(int16_t dx, int16_t dy) {
  if (dy == 0) return TraceBodyKind::Horizontal;
  if (dx == 0) return TraceBodyKind::Vertical;
  if (Magnitude(dx) == Magnitude(dy)) return TraceBodyKind::Diagonal45;
  return TraceBodyKind::General;
}

// The perpendicular offset of a diagonal, pointing along (dy, -dx).
void SetDiagonalOffset(TraceBody& a) {
  if (a.kind == TraceBodyKind::Diagonal45) {
    const int16_t k = DiagonalOffset(a.w);
    a.ox = a.dy > 0 ? k : static_cast<int16_t>(-k);
    a.oy = a.dx < 0 ? k : static_cast<int16_t>(-k);
    return;
  }
  a.length = TraceLength(Magnitude(a.dx), Magnitude(a.dy));
  const auto ox = static_cast<int32_t>(RoundedQuotient(uint32_t{a.w} * Magnitude(a.dy), a.length) / 2);
  const auto oy = static_cast<int32_t>(RoundedQuotient(uint32_t{a.w} * Magnitude(a.dx), a.length) / 2);
  a.ox = static_cast<int16_t>(a.dy > 0 ? ox : -ox);
  a.oy = static_cast<int16_t>(a.dx > 0 ? -oy : oy);
}

void SetCorners(TraceBody& a, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  switch (a.kind) {
    case TraceBodyKind::Horizontal:
      a.P1 = {x0, WorldAdd(y0, a.h)};
      a.P2 = {x0, WorldAdd(y0, -a.h)};
      a.P3 = {x1, WorldAdd(y0, a.h)};
      a.P4 = {x1, WorldAdd(y0, -a.h)};
      return;
    case TraceBodyKind::Vertical:
      a.P1 = {WorldAdd(x0, -a.h), y0};
      a.P2 = {WorldAdd(x0, a.h), y0};
      a.P3 = {WorldAdd(x0, -a.h), y1};
      a.P4 = {WorldAdd(x0, a.h), y1};
      return;
    case TraceBodyKind::Diagonal45:
    case TraceBodyKind::General:
      SetDiagonalOffset(a);
      a.P1 = {WorldAdd(x0, a.ox), WorldAdd(y0, a.oy)};
      a.P2 = {WorldAdd(x0, -a.ox), WorldAdd(y0, -a.oy)};
      a.P3 = {WorldAdd(x1, a.ox), WorldAdd(y1, a.oy)};
      a.P4 = {WorldAdd(x1, -a.ox), WorldAdd(y1, -a.oy)};
      return;
  }
}

// The body's corners alone decide, not the round ends.
bool DiagonalOutsideWindow(const Driver& d, const TraceBody& a, const RowSpanScan& scan) {
  const DrawState& s = d.state;
  const int16_t left = std::min({a.P1.x, a.P2.x, a.P3.x, a.P4.x});
  const int16_t right = std::max({a.P1.x, a.P2.x, a.P3.x, a.P4.x});
  const int16_t top = std::min({a.P1.y, a.P2.y, a.P3.y, a.P4.y});
  const int16_t bottom = std::max({a.P1.y, a.P2.y, a.P3.y, a.P4.y});
  return left > s.clipXMax || right < s.clipXMin || top > scan.lastRow || bottom < s.clipYMin;
}

void DrawLineBetween(Driver& d, AreaPoint p, AreaPoint q) { DrawLine(d, p.x, p.y, q.x, q.y); }

void DrawTraceOutline(Driver& d, const TraceBody& a) {
  const AreaPoint p1 = a.P1, p2 = a.P2, p3 = a.P3, p4 = a.P4;
  DrawLineBetween(d, p1, p2);
  DrawLineBetween(d, p1, p3);
  DrawLineBetween(d, p4, p2);
  DrawLineBetween(d, p4, p3);
}

int16_t StepToward0(int16_t v) { return v > 0 ? -1 : v < 0 ? 1 : 0; }

// The 45-degree body: the offsets k, k - 1, .., 1 on both sides, each with
// a filler line half a step inside that closes the holes a 45-degree line
// leaves beside its neighbour, and then the centre line.
void DrawParallelLineFill(Driver& d, const TraceBody& a, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  const int16_t stepX = StepToward0(a.ox);
  const int16_t stepY = StepToward0(a.oy);
  int16_t tx = a.ox;
  int16_t ty = a.oy;
  // At each offset: the filler on the negative side, the line on that
  // side, the filler on the positive side, the line on that side.
  do {
    DrawLine(d, WorldAdd(x0, -tx), WorldAdd(y0, -ty - stepY), WorldAdd(x1, -tx - stepX), WorldAdd(y1, -ty));
    DrawLine(d, WorldAdd(x0, -tx), WorldAdd(y0, -ty), WorldAdd(x1, -tx), WorldAdd(y1, -ty));
    DrawLine(d, WorldAdd(x0, tx + stepX), WorldAdd(y0, ty), WorldAdd(x1, tx), WorldAdd(y1, ty + stepY));
    DrawLine(d, WorldAdd(x0, tx), WorldAdd(y0, ty), WorldAdd(x1, tx), WorldAdd(y1, ty));
    tx = WorldAdd(tx, stepX);
    ty = WorldAdd(ty, stepY);
  } while (ty != 0);
  DrawLine(d, x0, y0, x1, y1);
}

// Device column of a world x inside the clip window.
int32_t SpanColumn(Driver& d, int16_t x) {
  const DrawState& s = d.state;
  if (s.scale == 1) return int32_t{x} - s.clipXMin + s.originX;
  return int32_t{ScaleLookup(d, static_cast<uint16_t>(x - s.clipXMin))} + s.originX;
}

// Each table row as one device span. The span is cut at the clip window's
// sides, as the other bodies are, and bounded by the screen's columns;
// table rows are on the screen by construction.
void DrawRowSpans(Driver& d, const RowSpanScan& scan, SpanBatch& spans) {
  const DrawState& s = d.state;
  if (s.scale == 1) {
    // Column = x + off. Cutting x at the window's sides and the column at
    // the screen's is one cut of x at the tighter of each pair of bounds;
    // a row left empty by either cut is empty after the one.
    const int32_t off = int32_t{s.originX} - s.clipXMin;
    const int32_t lo = std::max<int32_t>(s.clipXMin, -off);
    const int32_t hi = std::min<int32_t>(s.clipXMax, maxX - off);
    if (scan.lowestMarked > scan.highestMarked) return;
    spans.AddRowPairs(RowSpanEntry(scan, scan.lowestMarked),
                      static_cast<uint32_t>(scan.highestMarked - scan.lowestMarked + 1), s.originY + scan.lowestMarked,
                      lo, hi, off);
    return;
  }
  for (int32_t i = scan.lowestMarked; i <= scan.highestMarked; ++i) {
    const int16_t left = std::max(RowSpanLeft(scan, i), s.clipXMin);
    const int16_t right = std::min(RowSpanRight(scan, i), s.clipXMax);
    if (left > right) continue;
    const int32_t x0 = std::max<int32_t>(SpanColumn(d, left), 0);
    const int32_t x1 = std::min<int32_t>(SpanColumn(d, right), maxX);
    if (x0 > x1) continue;
    spans.AddDevice(static_cast<int16_t>(s.originY + i), x0, x1);  // the row as a 16-bit word, as the host sees it
  }
}

void DrawScanFill(Driver& d, const TraceBody& a, RowSpanScan& scan, SpanBatch& spans) {
  if (!InitRowSpanTable(d, scan)) return;
  // Each point only widens its row's span, so the order of the edges does
  // not change the table.
  WalkParallelEdges(d, scan, a.P1, a.P3, a.P2, a.P4);
  WalkEdge(d, scan, a.P1, a.P2);
  WalkEdge(d, scan, a.P3, a.P4);
  DrawRowSpans(d, scan, spans);
}

// The scan-converted body's rows go to `spans`; the other bodies paint
// directly and want `spans` empty.
void DrawTraceBody(Driver& d, const TraceBody& a, RowSpanScan& scan, SpanBatch& spans, int16_t x0, int16_t y0,
                   int16_t x1, int16_t y1) {
  switch (a.kind) {
    case TraceBodyKind::Horizontal:
    case TraceBodyKind::Vertical:
      FillRect(d, std::min(a.P1.x, a.P4.x), std::min(a.P1.y, a.P4.y), std::max(a.P1.x, a.P4.x),
               std::max(a.P1.y, a.P4.y));
      return;
    case TraceBodyKind::Diagonal45: DrawParallelLineFill(d, a, x0, y0, x1, y1); return;
    case TraceBodyKind::General: DrawScanFill(d, a, scan, spans); return;
  }
}

}  // namespace

TraceStyle TraceStyleOf(uint16_t style) {
  switch (style & 0xFF) {
    case 0: return TraceStyle::Outline;
    case 2: return TraceStyle::RoundEnds;
    default: return TraceStyle::FlatEnds;
  }
}

TraceBody MakeTraceBody(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t width) {
  TraceBody a;
  // The width is a count of pixels across, taken unsigned, so that the
  // filled obround of any radius fits.
  a.w = width | 1;
  a.h = static_cast<int16_t>(a.w >> 1);
  a.dx = static_cast<int16_t>(x1 - x0);
  a.dy = static_cast<int16_t>(y1 - y0);
  a.kind = ClassifyTrace(a.dx, a.dy);
  SetCorners(a, x0, y0, x1, y1);
  return a;
}

void DrawTrace(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t width, uint16_t style) {
  RowSpanScan scan;
  SetRowSpanBounds(d, scan);
  const TraceBody a = MakeTraceBody(x0, y0, x1, y1, width);
  const bool diagonal = a.kind == TraceBodyKind::Diagonal45 || a.kind == TraceBodyKind::General;
  if (!(diagonal && DiagonalOutsideWindow(d, a, scan))) {
    const TraceStyle kind = TraceStyleOf(style);
    if (kind == TraceStyle::Outline) {
      DrawTraceOutline(d, a);
    } else {
      // The body's rows and the two discs' spans in one batch, in the order
      // they would be painted one piece at a time: painting changes no
      // register, so one programming leaves the adapter as three would.
      SpanBatch spans(d);
      DrawTraceBody(d, a, scan, spans, x0, y0, x1, y1);
      // The discs are as wide as the body; widths up to 3 get none.
      const auto h = static_cast<uint16_t>(a.h);
      if (kind == TraceStyle::RoundEnds && a.h >= 2) {
        DrawFilledDisc(d, spans, x1, y1, h);
        DrawFilledDisc(d, spans, x0, y0, h);
      }
      spans.Flush();
    }
  }
  d.state.curX = x1;
  d.state.curY = y1;
}

void DrawTraceRel(Driver& d, int16_t dx, int16_t dy, uint16_t width, uint16_t style) {
  const int16_t x = d.state.curX;
  const int16_t y = d.state.curY;
  DrawTrace(d, x, y, static_cast<int16_t>(x + dx), static_cast<int16_t>(y + dy), width, style);
}

}  // namespace svga
