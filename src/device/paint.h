// The paint routines: every form in which the driver writes pixels to the
// adapter, over the current colour registers and the current window.
//
// The contract of the layers meets here. World entries clip to the clip
// window; device routines (the rasterisers, the rectangle and area bodies)
// clip to the screen; the paint routines below take bytes on the screen and
// check nothing. Clipping and clamping above them guarantee that for any
// word a host passes, so the check that says so is compiled into debug and
// sanitizer builds only (SVGA_SEAM_CHECKS): no hostile word may reach it.
#pragma once

#include <cstdint>

#include "core/driver.h"
#include "device/frame_buffer.h"
#include "device/span.h"

#if SVGA_SEAM_CHECKS
#define SVGA_SEAM_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : ::svga::SeamFailure(#condition, __FILE__, __LINE__))
#else
#define SVGA_SEAM_ASSERT(condition) static_cast<void>(0)
#endif

namespace svga {

[[noreturn]] void SeamFailure(const char* condition, const char* file, int line);

// Row y0, pixels x0 to x1 (x0 <= x1), eight to a byte, edge masks at both
// ends; the window is the row's. Inline: every row of a filled area is one.
inline void PaintRowSpan(Driver& d, int16_t x0, int16_t x1, int16_t y0) {
  SVGA_SEAM_ASSERT(0 <= x0 && x0 <= x1 && x1 <= maxX && 0 <= y0 && y0 <= maxY);
  const uint16_t off = PixelAddress(d, x0, y0);
  PaintSpan(d, off, SpanMasks(x0, x1), 0x00);
}
// Paints `mask` into the byte of column x in rows y0 to y1 (y0 <= y1),
// switching to the high window once, by row number.
void PaintColumn(Driver& d, int16_t x, int16_t y0, int16_t y1, uint8_t mask);
// Rows y0 to y1 of pixels x0 to x1, a byte at a time with edge masks; the
// row address steps by the pitch and the window switches when it wraps from
// row 511 to row 512. `flip` FFh writes the complemented masks.
void PaintRows(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t flip);
// A block of glyph rows: `rows` rows of `width` bytes, row r at adapter
// address (the two windows end to end) address + r * step, each byte read
// (which loads the latches) and then written with the next of `masks`.
void PaintGlyphRows(Driver& d, uint32_t address, int32_t step, uint32_t width, const uint8_t* masks, uint32_t rows);

// The one latch copy between screen rows and a packed store in the
// off-screen memory of the high window, used by the saved area and the
// cursor: `rows` rows of `bytesPerRow` bytes from `screenOffset` of the
// current window (stepping a row at a time, into the high window at row
// 512) and the store's bytes one after the other from `storeOffset`. Each
// byte is a read, which loads the four latches, and a write, which in write
// mode 1 stores them: all four planes at once. The caller sets write mode 1
// and the window of the first row.
enum class StoreCopy : uint8_t { kToStore, kFromStore };
void CopyRowsWithStore(Driver& d, uint16_t screenOffset, uint16_t rows, uint16_t bytesPerRow, uint16_t storeOffset,
                       StoreCopy direction);

}  // namespace svga
