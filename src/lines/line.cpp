#include "lines/line.h"

#include <algorithm>
#include <utility>

#include "core/driver.h"
#include "device/span_batch.h"
#include "lines/device_line.h"

namespace svga {

namespace {

// Moving each end onto each edge at most once takes eight passes, and one
// more accepts. More happen only when the ends' differences overflowed 16
// bits, so that a quotient wrapped and an end jumped across the window; such
// a segment is rejected rather than clipped for ever.
constexpr int kMaxClipPasses = 16;

// span · part / whole for 16-bit differences: the product exact in 32 bits,
// the quotient truncated toward zero, then taken to 16 bits.
int16_t Intercept(int16_t span, int16_t part, int16_t whole) {
  return static_cast<int16_t>(int32_t{span} * part / whole);
}

int16_t Diff(int16_t a, int16_t b) { return static_cast<int16_t>(a - b); }

// A mapped solid line: one pixel, a vertical or horizontal run with its
// smaller coordinate first, or a general line as it stands. A segment
// that is neither vertical nor horizontal in world units can become so in
// device pixels at scales above 1.
void DrawMappedLine(Driver& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x0 == x1 && y0 == y1) {
    PlotDevicePoint(d, x0, y0);
  } else if (x0 == x1) {
    if (y0 > y1) std::swap(y0, y1);
    DrawDeviceSegment(d, x0, y0, x1, y1);
  } else if (y0 == y1) {
    if (x0 > x1) std::swap(x0, x1);
    DrawDeviceSegment(d, x0, y0, x1, y1);
  } else {
    DrawDeviceSegment(d, x0, y0, x1, y1);
  }
}

// The segment from the current position by (dx, dy); the current position
// moves to its end.
Segment StartSegment(Driver& d, int16_t dx, int16_t dy) {
  DrawState& st = d.state;
  const Segment s{st.curX, st.curY, static_cast<int16_t>(st.curX + dx), static_cast<int16_t>(st.curY + dy)};
  st.curX = s.x1;
  st.curY = s.y1;
  return s;
}

}  // namespace

uint8_t OutCode(const Driver& d, int16_t x, int16_t y) {
  const DrawState& st = d.state;
  uint8_t code = 0;
  if (y > st.clipYMax) {
    code = kOutBelow;
  } else if (y < st.clipYMin) {
    code = kOutAbove;
  }
  if (x > st.clipXMax) {
    code |= kOutRight;
  } else if (x < st.clipXMin) {
    code |= kOutLeft;
  }
  return code;
}

namespace {

// Cohen-Sutherland, one edge per pass, on s in place; false when nothing is
// left. The divisor is never 0: the edge that c0 names separates the two
// ends, since their codes share no bit. Inlined into the line entries, so
// that the segment stays in registers.
inline bool ClipInPlace(const Driver& d, Segment& s) {
  const DrawState& st = d.state;
  uint8_t c1 = OutCode(d, s.x1, s.y1);
  for (int pass = 0; pass < kMaxClipPasses; ++pass) {
    uint8_t c0 = OutCode(d, s.x0, s.y0);
    if (c0 & c1) return false;
    if (c0 == 0 && c1 == 0) return true;
    if (c0 == 0) {
      std::swap(s.x0, s.x1);
      std::swap(s.y0, s.y1);
      c0 = c1;
      c1 = 0;
    }
    if (c0 & kOutBelow) {
      s.x0 = static_cast<int16_t>(s.x0 + Intercept(Diff(s.x1, s.x0), Diff(st.clipYMax, s.y0), Diff(s.y1, s.y0)));
      s.y0 = st.clipYMax;
    } else if (c0 & kOutAbove) {
      s.x0 = static_cast<int16_t>(s.x0 + Intercept(Diff(s.x1, s.x0), Diff(st.clipYMin, s.y0), Diff(s.y1, s.y0)));
      s.y0 = st.clipYMin;
    } else if (c0 & kOutRight) {
      s.y0 = static_cast<int16_t>(s.y0 + Intercept(Diff(s.y1, s.y0), Diff(st.clipXMax, s.x0), Diff(s.x1, s.x0)));
      s.x0 = st.clipXMax;
    } else {
      s.y0 = static_cast<int16_t>(s.y0 + Intercept(Diff(s.y1, s.y0), Diff(st.clipXMin, s.x0), Diff(s.x1, s.x0)));
      s.x0 = st.clipXMin;
    }
  }
  return false;
}

}  // namespace

std::optional<Segment> ClipLine(const Driver& d, Segment s) {
  if (!ClipInPlace(d, s)) return std::nullopt;
  return s;
}

void DrawLine(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  d.state.curX = x0;
  d.state.curY = y0;
  DrawLineRel(d, Diff(x1, x0), Diff(y1, y0));
}

void DrawLineRel(Driver& d, int16_t dx, int16_t dy) {
  const DrawState& st = d.state;
  const Segment s = StartSegment(d, dx, dy);
  int16_t x0 = s.x0;
  int16_t y0 = s.y0;
  int16_t x1 = s.x1;
  int16_t y1 = s.y1;
  if (dx == 0) {
    if (x0 < st.clipXMin || x0 > st.clipXMax) return;
    if (y0 > y1) std::swap(y0, y1);
    if (y0 > st.clipYMax || y1 < st.clipYMin) return;
    y0 = std::max(y0, st.clipYMin);
    y1 = std::min(y1, st.clipYMax);
    if (y0 > y1) return;  // an inverted clip window leaves nothing
  } else if (dy == 0) {
    if (y0 < st.clipYMin || y0 > st.clipYMax) return;
    if (x0 > x1) std::swap(x0, x1);
    if (x0 > st.clipXMax || x1 < st.clipXMin) return;
    x0 = std::max(x0, st.clipXMin);
    x1 = std::min(x1, st.clipXMax);
    if (x0 > x1) return;
  } else {
    Segment c = s;
    if (!ClipInPlace(d, c)) return;
    x0 = c.x0;
    y0 = c.y0;
    x1 = c.x1;
    y1 = c.y1;
  }
  DrawMappedLine(d, DeviceX(d, x0), DeviceY(d, y0), DeviceX(d, x1), DeviceY(d, y1));
}

// DrawLineRel's horizontal and single-point cases with the paint handed to
// the batch: a segment that stays horizontal in device pixels is a device
// row span (its registers programmed even when it then misses the screen),
// one that maps to one pixel is a point.
void DrawLineSpan(Driver& d, SpanBatch& batch, int16_t x0, int16_t x1, int16_t y) {
  DrawState& st = d.state;
  st.curX = x1;
  st.curY = y;
  if (y < st.clipYMin || y > st.clipYMax) return;
  if (x0 > x1) std::swap(x0, x1);
  if (x0 > st.clipXMax || x1 < st.clipXMin) return;
  x0 = std::max(x0, st.clipXMin);
  x1 = std::min(x1, st.clipXMax);
  if (x0 > x1) return;
  const int32_t dx0 = DeviceX(d, x0);
  const int32_t dx1 = DeviceX(d, x1);
  const int32_t dy = DeviceY(d, y);
  if (dx0 == dx1) {
    batch.AddPoint(dx0, dy);
  } else {
    batch.AddDevice(dy, dx0, dx1);
  }
}

void DrawLineAlt(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  d.state.curX = x0;
  d.state.curY = y0;
  DrawLineAltRel(d, Diff(x1, x0), Diff(y1, y0));
}

// Every segment goes through ClipLine, which gives vertical and horizontal
// ones the same ends as the solid style's comparisons.
void DrawLineAltRel(Driver& d, int16_t dx, int16_t dy) {
  Segment c = StartSegment(d, dx, dy);
  if (!ClipInPlace(d, c)) return;
  const int32_t x0 = DeviceX(d, c.x0);
  const int32_t y0 = DeviceY(d, c.y0);
  const int32_t x1 = DeviceX(d, c.x1);
  const int32_t y1 = DeviceY(d, c.y1);
  if (x0 == x1 && y0 == y1) {
    PlotDevicePoint(d, x0, y0);
  } else {
    DrawDeviceSegmentAlt(d, x0, y0, x1, y1);
  }
}

}  // namespace svga
