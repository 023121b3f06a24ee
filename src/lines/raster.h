// Device-space rasterisers: one pixel and the pixel runs of the outline and
// grid entries. Like every device routine they clip to the screen: a point
// off the screen is not drawn. (The lines' device forms are in
// device_line.h.)
#pragma once

#include <array>
#include <cstdint>

namespace svga {

class Driver;

// The second line style: entry i is ANDed into the mask of the line's i-th
// pixel, counted modulo 4 from where the line starts.
inline constexpr std::array<uint8_t, 4> DashPattern = {0xFF, 0xFF, 0x00, 0x00};

void PlotPixel(Driver& d, int16_t x, int16_t y);
void PreparePixelRun(Driver& d);
void PlotPixelFast(Driver& d, int16_t x, int16_t y);

}  // namespace svga
