#include "areas/oval.h"

#include <algorithm>
#include <array>

#include "areas/trace.h"
#include "core/driver.h"
#include "device/span_batch.h"
#include "lines/line.h"
#include "lines/points.h"
#include "lines/raster.h"

#if defined(__GNUC__) || defined(__clang__)
#define SVGA_AREA_INLINE __attribute__((always_inline))
#else
#define SVGA_AREA_INLINE
#endif

namespace svga {

namespace {

// One of the eight images of an octant point (a, b): which of a and b goes
// to x, the signs, and the side each obround kind moves it to.
struct OctantImage {
  bool swapped;  // (b, a) instead of (a, b)
  int8_t xSign;
  int8_t ySign;
  int8_t wideShift;  // times straightHalf, added to x of a WideObround
  int8_t tallShift;  // times straightHalf, added to y of a TallObround
};

// In plotting order. At a = 0 the images with -a still count as the
// negative side, so the ends of the straight sides are plotted too.
constexpr std::array<OctantImage, 8> kOctantImages = {{
    {false, +1, +1, +1, +1},  // (a, b)
    {true, +1, +1, +1, +1},   // (b, a)
    {true, +1, -1, +1, -1},   // (b, -a)
    {true, -1, -1, -1, -1},   // (-b, -a)
    {true, -1, +1, -1, +1},   // (-b, a)
    {false, +1, -1, +1, -1},  // (a, -b)
    {false, -1, -1, -1, -1},  // (-a, -b)
    {false, -1, +1, -1, +1},  // (-a, b)
}};

// The midpoint circle on radius r from (0, r) through the octant to the
// diagonal. The increments are raised before they are added, so the east
// step adds 2x + 3 and the south-east step 2(x - y) + 5. `emit` sees every
// point, `southEast` the last point of each row, before y is lowered.
template <typename Emit, typename SouthEast>
void RunMidpointLoop(int16_t r, Emit emit, SouthEast southEast) {
  MidpointState m;
  m.x = 0;
  m.y = r;
  m.d = 1 - int32_t{r};
  m.dE = 1;
  m.dSE = 1 - 2 * int32_t{r};
  for (;;) {
    emit(m.x, m.y);
    m.dE += 2;
    if (m.d < 0) {
      m.dSE += 2;
      m.d += m.dE;
    } else {
      m.dSE += 4;
      m.d += m.dSE;
      southEast(m.x, m.y);
      --m.y;
    }
    ++m.x;
    if (m.x < m.y) continue;
    if (m.x == m.y) emit(m.x, m.y);
    return;
  }
}

void DrawOvalOutline(Driver& d, const OvalShape& a, int16_t x, int16_t y, int16_t rx, int16_t ry, int16_t r) {
  const int16_t s = a.straightHalf;
  auto at = [](int v, int w) { return static_cast<int16_t>(v + w); };
  if (a.kind == OvalKind::WideObround) {
    DrawLine(d, at(x, -s), at(y, ry), at(x, s), at(y, ry));
    DrawLine(d, at(x, -s), at(y, -ry), at(x, s), at(y, -ry));
  } else if (a.kind == OvalKind::TallObround) {
    DrawLine(d, at(x, rx), at(y, -s), at(x, rx), at(y, s));
    DrawLine(d, at(x, -rx), at(y, -s), at(x, -rx), at(y, s));
  }
  PreparePixelRun(d);
  d.state.curX = x;
  d.state.curY = y;
  RunMidpointLoop(
      r, [&](int16_t px, int16_t py) { PlotOctants(d, a, px, py); }, [](int16_t, int16_t) {});
}

// At scale 1 the loop runs on the radius itself. At other scales it runs on
// the radius in device pixels, and the spans multiply the loop's values
// back into world units: the disc then has the size of the outline of the
// same radius, and every device row is still drawn once.
// The spans join those already in `spans`, after them; the caller flushes.
// One instance for each caller (kCaller), each called once: the compiler
// inlines it with its loop, and the one whose batch is its own and still
// empty drops the batch's room checks.
template <int kCaller>
void DrawFilledCircleSpans(Driver& d, SpanBatch& spans, int16_t x, int16_t y, int16_t r) {
  const DrawState& st = d.state;
  // At scale 1 a disc that lies whole inside the clip window and on the
  // screen has no span to clip or map but by a shift, so its spans go
  // straight to the batch; the current position ends where the last
  // DrawLine would leave it.
  const int32_t devX = int32_t{x} - st.clipXMin + st.originX;
  const int32_t devY = int32_t{y} - st.clipYMin + st.originY;
  if (st.scale == 1 && x - r >= st.clipXMin && x + r <= st.clipXMax && y - r >= st.clipYMin && y + r <= st.clipYMax &&
      devX - r >= 0 && devX + r <= maxX && devY - r >= 0 && devY + r <= maxY) {
    int32_t half = 0, rows = 0;
    // The loop makes one pair of spans per row of the upper half and one
    // more on the centre row and on the diagonal: at most 2r + 4 spans,
    // written straight into the batch when they fit.
    const bool direct = 2 * int32_t{r} + 4 <= int32_t{SpanBatch::kCapacity};
    platform::PixelRun* out = direct ? spans.Reserve(2 * r + 4) : nullptr;
    // Forced inline: called from the loop's two steps, it is the loop's
    // whole work.
    const auto pair = [&](int32_t h, int32_t v) SVGA_AREA_INLINE {
      const auto left = static_cast<int16_t>(devX - h), right = static_cast<int16_t>(devX + h);
      if (direct) {
        *out++ = {static_cast<int16_t>(devY + v), left, right};
        *out++ = {static_cast<int16_t>(devY - v), left, right};
      } else {
        spans.Add(static_cast<int16_t>(devY + v), left, right);
        spans.Add(static_cast<int16_t>(devY - v), left, right);
      }
      half = h;
      rows = v;
    };
    RunMidpointLoop(
        r, [&](int16_t px, int16_t py) { pair(py, px); }, [&](int16_t px, int16_t py) { pair(px, py); });
    if (direct) spans.Commit(out);
    d.state.curX = static_cast<int16_t>(x + half);
    d.state.curY = static_cast<int16_t>(y - rows);
    return;
  }
  const int32_t scale = EffectiveScale(d.state);
  int32_t loopRadius = r;
  if (scale != 1) loopRadius = std::max<int32_t>(1, (r + scale / 2) / scale);
  const DiscSpans disc{x, y, scale};
  RunMidpointLoop(
      static_cast<int16_t>(loopRadius), [&](int16_t px, int16_t py) { SpanPairX(d, spans, disc, px, py); },
      [&](int16_t px, int16_t py) { SpanPairY(d, spans, disc, px, py); });
}

void DrawFilledCircle(Driver& d, int16_t x, int16_t y, int16_t r) {
  SpanBatch spans(d);
  DrawFilledCircleSpans<0>(d, spans, x, y, r);
  spans.Flush();
}

// Two spans of half-width `half`, `rows` above and below the centre row;
// the lower one first.
void DrawSpanPair(Driver& d, SpanBatch& spans, const DiscSpans& a, int32_t half, int32_t rows) {
  const auto left = static_cast<int16_t>(a.centreX - half);
  const auto right = static_cast<int16_t>(a.centreX + half);
  const auto below = static_cast<int16_t>(a.centreY + rows);
  const auto above = static_cast<int16_t>(a.centreY - rows);
  DrawLineSpan(d, spans, left, right, below);
  DrawLineSpan(d, spans, left, right, above);
}

// The oval's box wholly beyond one side of the clip window, its corners
// taken in 16 bits.
bool OvalOutsideWindow(const DrawState& st, int16_t x, int16_t y, uint16_t rx, uint16_t ry) {
  return static_cast<int16_t>(x - rx) > st.clipXMax || static_cast<int16_t>(x + rx) < st.clipXMin ||
         static_cast<int16_t>(y - ry) > st.clipYMax || static_cast<int16_t>(y + ry) < st.clipYMin;
}

}  // namespace

void DrawFilledDisc(Driver& d, SpanBatch& spans, int16_t x, int16_t y, uint16_t r) {
  DrawState& st = d.state;
  st.curX = x;
  st.curY = y;
  if (OvalOutsideWindow(st, x, y, r, r) || r == 0 || r > 0x7FFF) return;
  DrawFilledCircleSpans<1>(d, spans, x, y, static_cast<int16_t>(r));
}

OvalKind OvalKindOf(uint16_t rx, uint16_t ry) {
  if (rx == ry) return OvalKind::Circle;
  return rx > ry ? OvalKind::WideObround : OvalKind::TallObround;
}

void PlotOctants(Driver& d, const OvalShape& w, int16_t a, int16_t b) {
  const int32_t wide = w.kind == OvalKind::WideObround ? w.straightHalf : 0;
  const int32_t tall = w.kind == OvalKind::TallObround ? w.straightHalf : 0;
  for (const OctantImage& o : kOctantImages) {
    const int32_t px = o.xSign * int32_t{o.swapped ? b : a} + o.wideShift * wide;
    const int32_t py = o.ySign * int32_t{o.swapped ? a : b} + o.tallShift * tall;
    PlotWorldPoint(d, static_cast<int16_t>(px), static_cast<int16_t>(py));
  }
}

void SpanPairX(Driver& d, SpanBatch& spans, const DiscSpans& disc, int16_t x, int16_t y) {
  const int32_t s = disc.spanScale;
  DrawSpanPair(d, spans, disc, s * y, s * x);
}

void SpanPairY(Driver& d, SpanBatch& spans, const DiscSpans& disc, int16_t x, int16_t y) {
  const int32_t s = disc.spanScale;
  DrawSpanPair(d, spans, disc, s * x, s * y);
}

void DrawOval(Driver& d, int16_t x, int16_t y, uint16_t rx, uint16_t ry, uint16_t fill) {
  DrawState& st = d.state;
  OvalShape a;
  // The centre becomes the current position before any test.
  st.curX = x;
  st.curY = y;
  if (OvalOutsideWindow(st, x, y, rx, ry)) return;
  a.kind = OvalKindOf(rx, ry);
  const uint16_t r = rx < ry ? rx : ry;
  const uint16_t big = rx < ry ? ry : rx;
  if (rx == 0 || ry == 0) return;
  // Radii are not negative; such words draw nothing.
  if (big > 0x7FFF) return;
  a.straightHalf = static_cast<int16_t>(big - r);
  const auto sx = static_cast<int16_t>(rx);
  const auto sy = static_cast<int16_t>(ry);
  if ((fill & 0xFF) == 0) {
    DrawOvalOutline(d, a, x, y, sx, sy, static_cast<int16_t>(r));
  } else if (a.kind == OvalKind::Circle) {
    DrawFilledCircle(d, x, y, static_cast<int16_t>(r));
  } else if (a.kind == OvalKind::WideObround) {
    const auto s = a.straightHalf;
    DrawTrace(d, static_cast<int16_t>(x - s), y, static_cast<int16_t>(x + s), y, static_cast<uint16_t>(2 * ry + 1), 2);
  } else {
    const auto s = a.straightHalf;
    DrawTrace(d, x, static_cast<int16_t>(y - s), x, static_cast<int16_t>(y + s), static_cast<uint16_t>(2 * rx + 1), 2);
  }
}

void DrawOvalRel(Driver& d, int16_t dx, int16_t dy, uint16_t rx, uint16_t ry, uint16_t fill) {
  DrawOval(d, static_cast<int16_t>(d.state.curX + dx), static_cast<int16_t>(d.state.curY + dy), rx, ry, fill);
}

}  // namespace svga
