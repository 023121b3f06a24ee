#include "cursor/cursor.h"

#include <algorithm>
#include <array>

#include "core/draw_state.h"
#include "core/driver.h"
#include "device/frame_buffer.h"
#include "device/paint.h"
#include "device/video.h"
#include "lines/rect.h"

namespace svga {

namespace {

// Latch copies between the cursor's screen bytes and CursorSaveArea, row
// by row, to the save area or back from it; needs write mode 1. Each pass
// over the cursor starts in the window of its top row.
void CopyCursorRows(Driver& d, const CursorSaveRecord& rec, StoreCopy direction) {
  ForceRowWindow(d, rec.row);
  CopyRowsWithStore(d, rec.offset, rec.rows, rec.bytesPerRow, kCursorSaveAreaOffset, direction);
}

// One pass of read-before-write over the cursor's bytes, each written with
// its own byte of `bytes`.
void PaintCursorBytes(Driver& d, const CursorSaveRecord& rec, const uint8_t* bytes) {
  ForceRowWindow(d, rec.row);
  const unsigned rows = rec.rows, perRow = rec.bytesPerRow;
  uint16_t offset = rec.offset;
  // The bytes of one window are painted as one scattered run of the same
  // accesses, in the same order.
  std::array<uint16_t, 32> offsets;
  std::array<uint8_t, 32> masks;
  uint32_t queued = 0;
  for (unsigned r = 0; r < rows && queued + 2 <= offsets.size(); ++r, bytes += perRow) {
    offsets[queued] = offset;
    masks[queued++] = bytes[0];
    if (perRow == 2) {
      offsets[queued] = static_cast<uint16_t>(offset + 1);
      masks[queued++] = bytes[1];
    }
    if (r + 1 < rows && uint32_t{offset} + 128 > 0xFFFF) {
      VideoPaintEach(d, offsets.data(), masks.data(), queued);
      queued = 0;
    }
    if (r + 1 < rows) offset = NextRowOffset(d, offset);
  }
  VideoPaintEach(d, offsets.data(), masks.data(), queued);
}

void SetCrosshairCursor(Driver& d, uint16_t show, int16_t x, int16_t y) {
  DrawState& st = d.state;
  if (st.cursorShown != 0) {
    DrawCrosshair(d, st.cursorX, st.cursorY, st.cursorSize);
    st.cursorShown = 0;
  }
  if ((show & 0xFF) == 0) return;
  st.cursorX = x;
  st.cursorY = y;
  DrawCrosshair(d, x, y, st.cursorSize);
  st.cursorShown = 1;
}

void SetArrowCursor(Driver& d, uint16_t show, int16_t x, int16_t y) {
  DrawState& st = d.state;
  if (st.cursorShown != 0) {
    EraseArrowCursor(d);
    st.cursorShown = 0;
  }
  if ((show & 0xFF) == 0) return;
  // Only the left and top edges of the clip window are tested.
  if (x < st.clipXMin || y < st.clipYMin) return;
  const auto devX = static_cast<uint16_t>(MapX(d, x));
  const auto devY = static_cast<uint16_t>(MapY(d, y));
  // The eight columns and the top row must lie on the screen. Compared
  // unsigned, so that a position left of or above the screen (a negative
  // origin) is refused as well instead of wrapping to another place.
  if (uint32_t{devX} + 7 > static_cast<uint32_t>(maxX)) return;
  if (devY >= maxY) return;
  // Row 767 is never covered.
  const auto rows = std::min<uint16_t>(static_cast<uint16_t>(maxY - devY), kArrowRows);
  DrawArrowCursor(d, rows, static_cast<int16_t>(devX), static_cast<int16_t>(devY));
  st.cursorShown = 1;
}

}  // namespace

void SetCursor(Driver& d, uint16_t show, int16_t x, int16_t y) {
  if (d.state.cursorKind != 0) {
    SetCrosshairCursor(d, show, x, y);
  } else {
    SetArrowCursor(d, show, x, y);
  }
}

void SetCursorStyle(Driver& d, uint16_t kind, int16_t size) {
  SetCursor(d, 0, 0, 0);
  d.state.cursorKind = static_cast<uint8_t>(kind);
  d.state.cursorSize = size;
}

// Both arms contain the centre, which is inverted twice and keeps its
// colour; drawing the same crosshair again erases it.
void DrawCrosshair(Driver& d, int16_t x, int16_t y, int16_t size) {
  if (size == 0) return;
  InvertRect(d, x, static_cast<int16_t>(y - size), x, static_cast<int16_t>(y + size));
  InvertRect(d, static_cast<int16_t>(x - size), y, static_cast<int16_t>(x + size), y);
}

void DrawArrowCursor(Driver& d, uint16_t rows, int16_t devX, int16_t devY) {
  CursorSaveRecord& rec = d.cursor.save;
  rec.row = static_cast<uint16_t>(devY);
  rec.offset = PixelAddress(d, devX, devY);
  rec.rows = static_cast<uint8_t>(std::min<uint16_t>(rows, kArrowRows));
  const unsigned s = static_cast<unsigned>(devX) & 7;

  // The shifted rows, prepared before any video access. The mask is
  // rotated in with 1 bits and the image shifted in with 0 bits, so the
  // pixels beside the eight cursor columns keep their value.
  if (s == 0) {
    rec.bytesPerRow = 1;
    std::copy_n(ArrowMask.begin(), rec.rows, rec.maskRows.begin());
    std::copy_n(ArrowImage.begin(), rec.rows, rec.imageRows.begin());
  } else {
    rec.bytesPerRow = 2;
    for (unsigned r = 0; r < rec.rows; ++r) {
      const auto mask = static_cast<uint16_t>(0xFF00 | ArrowMask[r]);
      const auto rotated = static_cast<uint16_t>((mask >> s) | (mask << (16 - s)));
      rec.maskRows[2 * r] = static_cast<uint8_t>(rotated);  // the word's low byte lies first
      rec.maskRows[2 * r + 1] = static_cast<uint8_t>(rotated >> 8);
      const auto image = static_cast<uint16_t>((ArrowImage[r] << 8) >> s);
      rec.imageRows[2 * r] = static_cast<uint8_t>(image >> 8);
      rec.imageRows[2 * r + 1] = static_cast<uint8_t>(image);
    }
  }

  // Save: in write mode 1 a read loads the four latches and a write stores
  // them, so each byte copy saves all four planes.
  SetLatchCopyMode(d);
  CopyCursorRows(d, rec, StoreCopy::kToStore);

  // The outline: AND with the mask clears the pixels under its 0 bits.
  SetAndAllPlanes(d);
  PaintCursorBytes(d, rec, rec.maskRows.data());
  // The image: OR with all planes enabled sets its 1 bits to colour 15.
  ResetWriteState(d);
  PaintCursorBytes(d, rec, rec.imageRows.data());
}

void EraseArrowCursor(Driver& d) {
  const CursorSaveRecord& rec = d.cursor.save;
  SetLatchCopyMode(d);
  CopyCursorRows(d, rec, StoreCopy::kFromStore);
  ResetWriteState(d);
  d.colors.videoWindow = kVideoWindowNone;
}

}  // namespace svga
