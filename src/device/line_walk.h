// Pixels computed one at a time, a line's or a grid's, each written as it
// is computed straight into the planes when the adapter is in its simple
// write mode.
#pragma once

#include <cstdint>

#include "core/driver.h"

namespace svga {

// A line walked from its first visible pixel: the major coordinate steps
// by one per pixel, the minor one by `step` whenever the error term is
// positive (tested before it is updated, the straight or the diagonal
// increment added after). All `count` pixels are on the screen.
struct LineWalk {
  int32_t x = 0;  // the first pixel
  int32_t y = 0;
  int32_t e = 0;
  int32_t straight = 0;
  int32_t diagonal = 0;
  int32_t step = 1;
  uint32_t count = 0;
  bool yMajor = false;
  // The dash pattern ANDed into the mask of pixel i at (pattern + i) mod 4;
  // null for a solid line.
  const uint8_t* dash = nullptr;
  uint8_t pattern = 0;
};

// Paints the walk as the read-then-write of each pixel's byte, in order,
// would, leaving the planes, the latches and the window (the last pixel's
// row) as those accesses leave them; under OR and XOR the walk is painted
// run by run (the pixels between two minor steps), the pixels of a run
// that share a byte written together. False, with nothing done, when the
// adapter is in another write mode, or under OR and XOR when the
// increments are not those of a line (straight = 2b, diagonal = 2b - 2a,
// a >= b, e between them as the error term keeps it): the caller then
// paints each pixel through the window.
bool PaintLineWalk(Driver& d, const LineWalk& walk);

// A grid of `columns` by `rows` dots from (x0, y0), `step` pixels apart
// (step > 0), all on the screen: rows in increasing y, dots in increasing
// x, each the read-then-write of its byte; under OR and XOR the dots of a
// row that share a byte are written together. The window ends as the last
// dot's row leaves it. False, with nothing done, when the adapter is in
// another write mode.
bool PaintDotGrid(Driver& d, int32_t x0, int32_t y0, int32_t step, uint32_t columns, uint32_t rows);

// One 8 x 8 cell of a row of text: its eight rows of bits from the bottom
// row up, row k in byte k, whether the code has a glyph at all, and whether
// an overbar goes one blank row above it. A code without a glyph paints
// nothing: rows 0 and no bar.
struct GlyphCell {
  uint64_t rows;
  bool glyph;
  bool barred;
};
// The cells of a string, cell i at column x + 8i with its bottom row on
// row y, every one wholly on the screen with its bar (y - 9 >= 0), painted
// as the glyph writer paints them one after the other: the registers
// programmed, the bottom row's window selected, and for a cell with a
// glyph its rows bottom up (each byte read, then written) and the bar; a
// cell that runs up from row 512 into row 511 leaves the low window
// selected. False, with nothing done, when the adapter is in another write
// mode.
bool PaintGlyphCells(Driver& d, int32_t x, int32_t y, const GlyphCell* cells, uint32_t n);

}  // namespace svga
