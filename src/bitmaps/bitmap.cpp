#include "bitmaps/bitmap.h"

#include <algorithm>
#include <array>

#include "core/draw_state.h"
#include "core/driver.h"
#include "device/frame_buffer.h"
#include "device/video.h"

namespace svga {

namespace {

constexpr int kScreenRows = maxY + 1;
constexpr int kScreenRowBytes = (maxX + 1) / 8;

int16_t Wrap(int v) { return static_cast<int16_t>(v); }

// Far-pointer arithmetic: the offset wraps within the segment.
FarPtr Advance(FarPtr p, uint32_t bytes) { return FarPtr::At(p.seg, static_cast<uint16_t>(p.off + bytes)); }

// a x b + c as the 16-bit offset arithmetic gives it.
uint32_t OffsetOf(int a, int b, int c = 0) {
  return static_cast<uint32_t>(a) * static_cast<uint32_t>(b) + static_cast<uint32_t>(c);
}

// v x s in 16 bits; the multiplication is skipped at scale 1.
int16_t TimesScale(const Driver& d, int16_t v) {
  const uint16_t s = d.state.scale;
  return s == 1 ? v : Wrap(v * s);
}

// Pixels cut by a world excess e: e at scale 1, else e / s rounded up
// through the ScaleTable. An excess of 0 or less cuts nothing.
int16_t CutPixels(Driver& d, int16_t e) {
  if (e <= 0) return 0;
  const uint16_t s = d.state.scale;
  if (s == 1) return e;
  return static_cast<int16_t>(ScaleLookup(d, static_cast<uint16_t>(e + s - 1)));
}

// A world offset to device pixels, rounding towards zero for negative
// offsets.
int16_t MapOffset(Driver& d, int16_t v) {
  if (d.state.scale == 1) return v;
  if (v >= 0) return static_cast<int16_t>(ScaleLookup(d, static_cast<uint16_t>(v)));
  return Wrap(-static_cast<int16_t>(ScaleLookup(d, static_cast<uint16_t>(-v))));
}

}  // namespace

void DrawBitmap(Driver& d, FarPtr bitmap, int16_t height, int16_t widthBytes, int16_t dx, int16_t dy,
                uint16_t lastColumn, uint16_t lastRow, uint16_t transform) {
  DrawState& st = d.state;
  BitmapPlacement w;  // where this call puts the image
  w.x = Wrap(st.curX + dx);
  w.y = Wrap(st.curY + dy);
  st.curX = w.x;
  st.curY = w.y;

  // The image is 8 x widthBytes by height device pixels, so s times that in
  // world units for the clip tests.
  const int16_t worldWidth = TimesScale(d, Wrap(8 * widthBytes));
  const int16_t worldHeight = TimesScale(d, height);
  if (w.x > st.clipXMax || w.y > st.clipYMax || Wrap(w.x + worldWidth) < st.clipXMin ||
      Wrap(w.y + worldHeight) < st.clipYMin)
    return;

  w.bottom = CutPixels(d, Wrap(Wrap(w.y + worldHeight - 1) - st.clipYMax));
  w.top = CutPixels(d, Wrap(st.clipYMin - w.y));
  w.right = CutPixels(d, Wrap(Wrap(w.x + worldWidth - 1) - st.clipXMax));
  w.left = CutPixels(d, Wrap(st.clipXMin - w.x));

  w.devX0 = Wrap(MapOffset(d, Wrap(w.x - st.clipXMin)) + st.originX);
  w.devY = Wrap(MapOffset(d, Wrap(w.y - st.clipYMin)) + st.originY + w.top);

  const uint8_t code = static_cast<uint8_t>(transform);
  if (w.left == 0 && w.right == 0) {
    w.rows = Wrap(height - w.top - w.bottom);
    if (w.rows <= 0) return;
    if (code != kTransformNone && !TransformBitmap(d, bitmap, lastColumn, lastRow, code)) return;
    DrawBitmapRow(d, Advance(bitmap, OffsetOf(widthBytes, w.top)), w.rows, widthBytes, w.devX0, w.devY);
    return;
  }

  // Clipped across: whole bytes are dropped, so up to 7 visible pixels can
  // be lost at each side and no bit masks are needed.
  w.leftBytes = static_cast<int16_t>(static_cast<uint16_t>(w.left + 7) >> 3);
  w.rightBytes = static_cast<int16_t>(static_cast<uint16_t>(w.right + 7) >> 3);
  const int16_t n = Wrap(widthBytes - w.leftBytes - w.rightBytes);
  if (n <= 0) return;
  w.rows = Wrap(height - w.bottom - w.top);
  if (w.rows <= 0) return;
  if (code != kTransformNone && !TransformBitmap(d, bitmap, lastColumn, lastRow, code)) return;
  const int16_t devX = Wrap(w.devX0 + 8 * w.leftBytes);
  for (int j = 0; j < w.rows; ++j)
    DrawBitmapRow(d, Advance(bitmap, OffsetOf(widthBytes, w.top + j, w.leftBytes)), 1, n, devX, Wrap(w.devY + j));
}

// The transform makes no size check of its own; every write is kept inside
// its half of the ScratchBuffer (the mirrored copy in the upper half, the
// result in the lower), and bits that would land beyond the lower half are
// not visited. A bitmap within the limits the host keeps fits both halves, so
// nothing of it is dropped.
bool TransformBitmap(Driver& d, FarPtr& bitmap, uint16_t lastColumn, uint16_t lastRow, uint16_t transform) {
  platform::Bus& bus = d.pc.bus;
  const FarPtr result = d.display.ScratchBuffer;
  if (result.seg == 0) return false;
  const uint32_t W = lastColumn;
  const uint32_t H = lastRow;
  const uint32_t sourceRowBytes = W / 8 + 1;
  uint8_t t = static_cast<uint8_t>(transform);
  FarPtr source = bitmap;

  if (t & kTransformMirror) {
    // The rows in reverse order, last row first: a vertical flip, which the
    // half turn or a quarter turn then makes into the mirrored results.
    const FarPtr upper = d.display.ScratchUpperHalf;
    uint32_t to = 0;
    for (uint32_t i = 0; i <= H && to < kTransformHalfBytes; ++i) {
      const FarPtr row = Advance(bitmap, (H - i) * sourceRowBytes);
      for (uint32_t k = 0; k < sourceRowBytes && to < kTransformHalfBytes; ++k, ++to) {
        const uint8_t byte = bus.Read8(row.seg, static_cast<uint16_t>(row.off + k));
        bus.Write8(upper.seg, static_cast<uint16_t>(upper.off + to), byte);
      }
    }
    source = upper;
    t = static_cast<uint8_t>((t ^ 2) & 3);
    if (t == 0) {
      bitmap = upper;
      return true;
    }
  }

  // Clear the result with a margin; the product is taken in 16 bits, and
  // the clear stops at the end of the lower half (the largest product would
  // otherwise clear two bytes of the mirrored copy above it). The cleared
  // area is built here and stored once at the end.
  const auto product = static_cast<uint16_t>((W + 9) * (H + 9));
  const uint32_t cleared = 2 * std::min<uint32_t>((uint32_t{product} / 8 + 1) / 2 + 1, kTransformHalfBytes / 2);
  std::array<uint8_t, kTransformHalfBytes> area;
  std::fill_n(area.begin(), cleared, uint8_t{0});

  // Source pixel (c, r) goes to result column rc, row rr; the result rows
  // are resultRowBytes long. Only source pixels whose result row lies in
  // the lower half are visited.
  const bool quarter = t == kTransformTurnLeft || t == kTransformTurnRight;
  const uint32_t resultRowBytes = quarter ? H / 8 + 1 : W / 8 + 1;
  const uint32_t fitRows = kTransformHalfBytes / resultRowBytes;
  uint32_t cBegin = 0, cEnd = W, rBegin = 0, rEnd = H;  // inclusive
  if (t == kTransformTurnLeft) {
    cBegin = W >= fitRows ? W - fitRows + 1 : 0;  // result row W - c
  } else if (t == kTransformTurnRight) {
    cEnd = std::min(W, fitRows - 1);  // result row c
  } else {
    rBegin = H >= fitRows ? H - fitRows + 1 : 0;  // result row H - r
  }

  for (uint32_t r = rBegin; r <= rEnd; ++r) {
    const FarPtr row = Advance(source, r * sourceRowBytes);
    uint8_t byte = bus.Read8(row.seg, static_cast<uint16_t>(row.off + cBegin / 8));
    for (uint32_t c = cBegin; c <= cEnd; ++c) {
      if (c % 8 == 0) byte = bus.Read8(row.seg, static_cast<uint16_t>(row.off + c / 8));
      if ((byte & (0x80u >> (c % 8))) == 0) continue;
      uint32_t rc, rr;
      if (t == kTransformTurnLeft) {
        rc = r;
        rr = W - c;
      } else if (t == kTransformTurnRight) {
        rc = H - r;
        rr = c;
      } else {
        rc = W - c;
        rr = H - r;
      }
      const uint32_t at = rr * resultRowBytes + rc / 8;
      const auto bit = static_cast<uint8_t>(0x80u >> (rc % 8));
      if (at < cleared) {
        area[at] = static_cast<uint8_t>(area[at] | bit);
      } else {
        // Beyond the cleared area (only when the 16-bit product wrapped):
        // ORed into what the buffer holds.
        const auto there = static_cast<uint16_t>(result.off + at);
        bus.Write8(result.seg, there, static_cast<uint8_t>(bus.Read8(result.seg, there) | bit));
      }
    }
  }
  for (uint32_t i = 0; i < cleared; ++i) bus.Write8(result.seg, static_cast<uint16_t>(result.off + i), area[i]);
  bitmap = result;
  return true;
}

// Draws rows of count bytes taken one after the other from `bitmap`, the
// first at (devX, devY), shifted to devX's bit position. Only the part on
// the screen is written: within the limits the host keeps the clipped image
// lies inside the mapped clip window, so this drops nothing there, and
// outside them no byte reaches off-screen memory or wraps to another row.
void DrawBitmapRow(Driver& d, FarPtr bitmap, int16_t rows, int16_t count, int16_t devX, int16_t devY) {
  platform::Bus& bus = d.pc.bus;
  ApplyColorRegisters(d);
  const unsigned s = static_cast<unsigned>(devX) & 7;
  const int width = std::max<int>(count, 0);
  // An unaligned row takes one byte more for its final s pixels.
  const int outBytes = width + (s != 0 ? 1 : 0);
  const int firstColumn = devX >> 3;  // rounded down, also for negative devX
  const int kBegin = std::max(0, -firstColumn);
  const int kEnd = std::min(outBytes, kScreenRowBytes - firstColumn);
  const int rBegin = std::max(0, -int{devY});
  const int rEnd = std::min<int>(rows, kScreenRows - devY);
  if (kBegin >= kEnd || rBegin >= rEnd) return;

  uint16_t offset = PixelAddress(d, static_cast<int16_t>(8 * (firstColumn + kBegin)), Wrap(devY + rBegin));
  FarPtr source = Advance(bitmap, OffsetOf(rBegin, width));
  // Each byte is read before it is written, so that its 1 bits take the
  // current colour under the raster operation and its 0 bits keep the
  // pixels as they are.
  for (int r = rBegin; r < rEnd; ++r) {
    auto sourceByte = [&](int k) -> uint8_t {
      return k < width ? bus.Read8(source.seg, static_cast<uint16_t>(source.off + k)) : 0;
    };
    if (s == 0) {
      for (int k = kBegin; k < kEnd; ++k) VideoPaint(d, static_cast<uint16_t>(offset + k - kBegin), sourceByte(k));
    } else {
      unsigned previous = kBegin > 0 ? sourceByte(kBegin - 1) : 0;
      for (int k = kBegin; k < kEnd; ++k) {
        const unsigned current = sourceByte(k);
        VideoPaint(d, static_cast<uint16_t>(offset + k - kBegin),
                   static_cast<uint8_t>(((previous << (8 - s)) & 0xFF) | (current >> s)));
        previous = current;
      }
    }
    source = Advance(source, static_cast<uint32_t>(width));
    if (r + 1 < rEnd) offset = NextRowOffset(d, offset);
  }
}

}  // namespace svga
