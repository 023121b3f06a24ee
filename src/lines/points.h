// Dot grids, point lists and the single clipped world point.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace svga {

class Driver;

void DrawGrid(Driver& d, uint16_t spacing);
void DrawGridOffset(Driver& d, uint16_t spacing, int16_t offX, int16_t offY);
void DrawPointList(Driver& d, int16_t count, platform::FarPtr points);
// Plots (curX + dx, curY + dy) if it lies in the clip window; needs
// PreparePixelRun first.
void PlotWorldPoint(Driver& d, int16_t dx, int16_t dy);

}  // namespace svga
