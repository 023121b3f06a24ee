// Device-space rasterisers: one pixel, a run of pixels, solid and dashed
// lines. They trust their callers to clip: coordinates are on the screen.
// A point off the screen is not drawn, and a line with an end off the screen
// is drawn only where it crosses the screen, so that no caller can reach
// memory outside the rows of the screen.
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
