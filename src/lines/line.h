// The line entries: clipped, mapped solid and dashed lines in world units.
#pragma once

#include <cstdint>

namespace svga {

class Driver;

void DrawLine(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void DrawLineRel(Driver& d, int16_t dx, int16_t dy);
void DrawLineAlt(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void DrawLineAltRel(Driver& d, int16_t dx, int16_t dy);

// The region code of a world point against the clip window.
inline constexpr uint8_t kOutBelow = 8;  // y > clipYMax
inline constexpr uint8_t kOutAbove = 4;  // y < clipYMin
inline constexpr uint8_t kOutRight = 2;  // x > clipXMax
inline constexpr uint8_t kOutLeft = 1;   // x < clipXMin
uint8_t OutCode(const Driver& d, int16_t x, int16_t y);
// Clips the segment in d.lines (x0, y0, x1, y1) against the clip window;
// false when nothing is left. The ends may come back exchanged.
bool ClipLine(Driver& d);

}  // namespace svga
