#include "lines/raster.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "core/driver.h"
#include "device/frame_buffer.h"
#include "device/line_walk.h"
#include "device/paint.h"
#include "device/video.h"
#include "lines/device_line.h"
#include "lines/divide.h"

namespace svga {

namespace {

// The general line steps its major coordinate u by one per pixel, k = 0 to
// a, and its minor coordinate v by one whenever the error term is positive.
// With e starting at 2b - a and tested before it is updated, the number of
// minor steps taken before pixel k is floor((2bk + a - 1) / 2a): the exact
// quotient rounded to nearest, a tie rounding down (the straight step).
int64_t MinorSteps(int64_t a, int64_t b, int64_t k) { return a == 0 ? 0 : FloorDiv(2 * b * k + a - 1, 2 * a); }

// Narrows [first, last], the pixels k of such a line from (u0, v0) with
// minor step sv, to those with u in 0..uMax and v in 0..vMax. False when
// none is left.
bool VisibleRange(int64_t u0, int64_t v0, int64_t a, int64_t b, int sv, int64_t uMax, int64_t vMax, int64_t& first,
                  int64_t& last) {
  first = std::max<int64_t>(0, -u0);
  last = std::min<int64_t>(a, uMax - u0);
  // The minor steps m for which v0 + sv·m lies on the screen.
  const int64_t mLo = sv > 0 ? -v0 : v0 - vMax;
  const int64_t mHi = sv > 0 ? vMax - v0 : v0;
  if (b == 0) {
    if (mLo > 0 || mHi < 0) return false;
  } else {
    first = std::max(first, CeilDiv(2 * a * mLo - a + 1, 2 * b));
    last = std::min(last, FloorDiv(2 * a * (mHi + 1) - a, 2 * b));
  }
  return first <= last;
}

// The pixels of a general line are queued, in order, and painted by one run
// of the same read-then-write accesses (VideoPaintEach) before the window
// changes and when the line ends. A line walked on the screen has at most
// one pixel per column or per row, so the queue never fills.
constexpr uint32_t kPixelQueueSize = maxX + 1;

[[gnu::noinline]] void PaintQueued(Driver& d, const uint16_t* offsets, const uint8_t* masks, uint32_t n) {
  VideoPaintEach(d, offsets, masks, n);
}

// The walk of MajorLine pixel by pixel, for adapter states that the
// direct painter does not take. Each pixel is written in the window of its
// row, selected before the write. The row changes on every step of a
// y-major line and on the diagonal steps of an x-major one; only then are
// its window and offset looked up again, and the selection routines
// entered (after the queued pixels are painted) only when the window
// differs.
template <bool kYMajor, bool kDashed>
[[gnu::noinline]] void PaintEachQueued(Driver& d, const LineWalk& walk) {
  int32_t x = walk.x;
  int32_t y = walk.y;
  int32_t e = walk.e;
  const int32_t straight = walk.straight;
  const int32_t diagonal = walk.diagonal;
  const int32_t step = walk.step;
  const uint32_t count = walk.count;
  [[maybe_unused]] uint8_t pattern = walk.pattern;
  std::array<uint16_t, kPixelQueueSize> offsets;
  std::array<uint8_t, kPixelQueueSize> masks;
  uint32_t queued = 0;
  uint32_t painted = 0;
  const auto paint = [&] {
    if (queued == painted) return;
    PaintQueued(d, offsets.data() + painted, masks.data() + painted, queued - painted);
    painted = queued;
  };
  uint8_t window = kVideoWindowNone;  // VideoWindow as this loop selects it
  uint16_t rowOffset = 0;
  const auto enterRow = [&] {
    const uint8_t rowWindow = y >= 512 ? kVideoWindowHigh : kVideoWindowLow;
    if (rowWindow != window) {
      paint();
      if (rowWindow == kVideoWindowHigh) {
        SelectHighWindow(d);
      } else {
        SelectLowWindow(d);
      }
      window = rowWindow;
    }
    rowOffset = RowOffsetTable[y];
  };
  enterRow();
  for (;;) {
    uint8_t mask = PixelMasks[x & 7];
    if constexpr (kDashed) {
      mask &= DashPattern[pattern];
      pattern = (pattern + 1) & 3;
    }
    offsets[queued] = static_cast<uint16_t>(rowOffset + (x >> 3));
    masks[queued] = mask;
    if (++queued == count) break;
    if constexpr (kYMajor) {
      ++y;
      if (e > 0) {
        x += step;
        e += diagonal;
      } else {
        e += straight;
      }
      enterRow();
    } else {
      ++x;
      if (e > 0) {
        y += step;
        e += diagonal;
        enterRow();
      } else {
        e += straight;
      }
    }
  }
  paint();
}

// The x-major (kYMajor false: u = x, v = y) and y-major (u = y, v = x)
// lines, solid or dashed, drawn from the end with the smaller major
// coordinate.
template <bool kYMajor, bool kDashed>
void MajorLine(Driver& d, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
  constexpr int32_t uMax = kYMajor ? maxY : maxX;
  constexpr int32_t vMax = kYMajor ? maxX : maxY;
  // The error term and its straight and diagonal increments, in 32 bits: a
  // line clipped at the screen edge may be longer than the screen.
  const int32_t a = std::abs(u1 - u0);
  const int32_t b = std::abs(v1 - v0);
  const int32_t straight = 2 * b;
  const int32_t diagonal = 2 * b - 2 * a;
  if (u0 > u1) {
    std::swap(u0, u1);
    std::swap(v0, v1);
  }
  const int32_t step = v0 <= v1 ? 1 : -1;   // the minor axis' step
  d.colors.videoWindow = kVideoWindowNone;  // the first pixel loads its window

  // A line with both ends on the screen lies on it; otherwise start where
  // it enters the screen, with the error term and minor coordinate the
  // whole line has there.
  int64_t first = 0;
  int64_t last = a;
  int32_t e = 2 * b - a;
  int32_t v = v0;
  const bool whole = static_cast<uint32_t>(u0) <= uMax && static_cast<uint32_t>(u1) <= uMax &&
                     static_cast<uint32_t>(v0) <= vMax && static_cast<uint32_t>(v1) <= vMax;
  if (!whole) {
    // A line whose ends lie on one side of the screen has nothing on it.
    if (u1 < 0 || u0 > uMax || std::max(v0, v1) < 0 || std::min(v0, v1) > vMax) return;
    if (!VisibleRange(u0, v0, a, b, step, uMax, vMax, first, last)) return;
    const int64_t m = MinorSteps(a, b, first);
    v = static_cast<int32_t>(v0 + step * m);
    e = static_cast<int32_t>(2 * int64_t{b} * (first + 1) - a - 2 * int64_t{a} * m);
  }
  int32_t u = static_cast<int32_t>(u0 + first);
  // At most one pixel per column or row of the screen; the bound only
  // restates that for the queue.
  const auto count = static_cast<uint32_t>(std::min<int64_t>(last - first + 1, kPixelQueueSize));
  // The dash pattern index: every line starts a new dash at its first pixel,
  // on the screen or not.
  [[maybe_unused]] auto pattern = static_cast<uint8_t>(first & 3);
  int32_t x = kYMajor ? v : u;
  int32_t y = kYMajor ? u : v;

  // One pass straight into the planes where the adapter allows it.
  LineWalk walk;
  walk.x = x;
  walk.y = y;
  walk.e = e;
  walk.straight = straight;
  walk.diagonal = diagonal;
  walk.step = step;
  walk.count = count;
  walk.yMajor = kYMajor;
  walk.dash = kDashed ? DashPattern.data() : nullptr;
  walk.pattern = pattern;
  if (PaintLineWalk(d, walk)) return;

  PaintEachQueued<kYMajor, kDashed>(d, walk);
}

// The 45-degree line, from the end with the smaller y: the bit index steps
// across the byte and the offset by the row pitch, the window switching when
// the offset wraps from row 511 to row 512.
void DiagonalLine(Driver& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const int sx = x1 > x0 ? 1 : -1;
  const int32_t a = y1 - y0;
  int64_t first = 0;
  int64_t last = a;
  if (!OnScreen(x0, y0) || !OnScreen(x1, y1)) {
    if (y1 < 0 || y0 > maxY || std::max(x0, x1) < 0 || std::min(x0, x1) > maxX) return;
    if (!VisibleRange(y0, x0, a, a, sx, maxY, maxX, first, last)) return;
  }
  const auto x = static_cast<int16_t>(x0 + sx * first);
  const auto y = static_cast<int16_t>(y0 + first);
  // As a walk whose minor step is taken at every pixel, where the adapter
  // allows it. The loop below steps to the next row after its last pixel,
  // which selects the high window when that row is 512.
  LineWalk walk;
  walk.x = x;
  walk.y = y;
  walk.e = 1;
  walk.straight = 2;  // a = b: the error term stays at 1
  walk.diagonal = 0;
  walk.step = sx;
  walk.count = static_cast<uint32_t>(last - first + 1);
  walk.yMajor = true;
  if (PaintLineWalk(d, walk)) {
    ForceRowWindow(d, static_cast<int32_t>(y + walk.count));
    return;
  }
  uint16_t off = PixelAddress(d, x, y);
  int bit = x & 7;
  for (int64_t k = first; k <= last; ++k) {
    VideoPaint(d, off, PixelMasks[bit]);
    off = NextRowOffset(d, off);
    bit += sx;
    if (bit > 7) {
      bit = 0;
      ++off;
    } else if (bit < 0) {
      bit = 7;
      --off;
    }
  }
}

}  // namespace

void DrawDeviceSegment(Driver& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  ApplyColorRegisters(d);
  if (y0 == y1) {
    if (x0 > x1) std::swap(x0, x1);
    x0 = std::max<int32_t>(x0, 0);
    x1 = std::min<int32_t>(x1, maxX);
    if (static_cast<uint32_t>(y0) > static_cast<uint32_t>(maxY) || x0 > x1) return;
    PaintRowSpan(d, static_cast<int16_t>(x0), static_cast<int16_t>(x1), static_cast<int16_t>(y0));
  } else if (x0 == x1) {
    if (y0 > y1) std::swap(y0, y1);
    y0 = std::max<int32_t>(y0, 0);
    y1 = std::min<int32_t>(y1, maxY);
    if (static_cast<uint32_t>(x0) > static_cast<uint32_t>(maxX) || y0 > y1) return;
    PaintColumn(d, static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(y1), PixelMasks[x0 & 7]);
  } else {
    const int32_t ax = std::abs(x1 - x0);
    const int32_t ay = std::abs(y1 - y0);
    if (ax > ay) {
      MajorLine<false, false>(d, x0, y0, x1, y1);
    } else if (ax < ay) {
      MajorLine<true, false>(d, y0, x0, y1, x1);
    } else {
      DiagonalLine(d, x0, y0, x1, y1);
    }
  }
}

// No horizontal, vertical or 45-degree cases: everything with ax >= ay is
// x-major, the rest y-major, so the dash count runs along the major axis.
void DrawDeviceSegmentAlt(Driver& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  ApplyColorRegisters(d);
  if (std::abs(x1 - x0) >= std::abs(y1 - y0)) {
    MajorLine<false, true>(d, x0, y0, x1, y1);
  } else {
    MajorLine<true, true>(d, y0, x0, y1, x1);
  }
}

void PlotDevicePoint(Driver& d, int32_t x, int32_t y) {
  if (OnScreen(x, y)) PlotPixel(d, static_cast<int16_t>(x), static_cast<int16_t>(y));
}

void PlotPixel(Driver& d, int16_t x, int16_t y) {
  if (!OnScreen(x, y)) return;
  ApplyColorRegisters(d);
  const uint16_t off = PixelAddress(d, x, y);
  VideoPaint(d, off, PixelMasks[x & 7]);
}

void PreparePixelRun(Driver& d) {
  ApplyColorRegisters(d);
  ForceRowWindow(d, 0);
}

void PlotPixelFast(Driver& d, int16_t x, int16_t y) {
  if (!OnScreen(x, y)) return;
  const uint16_t off = PixelAddress(d, x, y);
  VideoPaint(d, off, PixelMasks[x & 7]);
}

}  // namespace svga
