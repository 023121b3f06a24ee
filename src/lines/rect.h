// Rectangles: clear, fill and invert, in world units.
#pragma once

#include <cstdint>

namespace svga {

class Driver;

void ClearRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void FillRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void InvertRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);

}  // namespace svga
