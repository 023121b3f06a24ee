// Working values of the line rasterisers and line entries, not kept between
// calls.
#pragma once

#include <cstdint>

namespace svga {

struct LineWork {
  // ClipLine's working copy of the segment and the region codes of its ends.
  int16_t x0 = 0;
  int16_t y0 = 0;
  int16_t x1 = 0;
  int16_t y1 = 0;
  uint8_t c0 = 0;
  uint8_t c1 = 0;
  // The general line loop: error term, its straight and diagonal
  // increments, the minor-axis step (+1 or -1), the dash pattern index.
  // 32-bit: a line clipped at the screen edge may be longer than the screen.
  int32_t e = 0;
  int32_t straight = 0;
  int32_t diagonal = 0;
  int8_t step = 1;
  uint8_t patternIndex = 0;
  // RectBody's device operation (RectOperation).
  uint8_t rectOperation = 0;
};

}  // namespace svga
