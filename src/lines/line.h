// The line entries: clipped, mapped solid and dashed lines in world units.
#pragma once

#include <cstdint>

namespace svga {

class Driver;

void DrawLine(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void DrawLineRel(Driver& d, int16_t dx, int16_t dy);
void DrawLineAlt(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void DrawLineAltRel(Driver& d, int16_t dx, int16_t dy);

}  // namespace svga
