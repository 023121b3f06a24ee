// Device-space rasterisers: one pixel, a run of pixels, solid and dashed
// lines. They trust their callers: coordinates are on the screen.
#pragma once

#include <cstdint>

namespace svga {

class Driver;

void PlotPixel(Driver& d, int16_t x, int16_t y);
void PreparePixelRun(Driver& d);
void PlotPixelFast(Driver& d, int16_t x, int16_t y);
void DrawDeviceLine(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void DrawDeviceLineAlt(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);

}  // namespace svga
