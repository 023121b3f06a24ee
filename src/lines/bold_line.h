// Bold lines: three parallel solid strokes one device pixel apart.
#pragma once

#include <cstdint>

namespace svga {

class Driver;

void DrawBoldLine(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void DrawBoldLineRel(Driver& d, int16_t dx, int16_t dy);

}  // namespace svga
