// Traces: straight bands of a given width, outlined or filled, with flat or
// round ends.
#pragma once

#include <cstdint>

#include "core/area_work.h"

namespace svga {

class Driver;

// Entry 41: the trace from (x0, y0) to (x1, y1); only the low byte of
// style counts (0 outline, 2 round ends, anything else flat ends).
void DrawTrace(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t width, uint16_t style);
// Entry 42: the same from the current position by (dx, dy).
void DrawTraceRel(Driver& d, int16_t dx, int16_t dy, uint16_t width, uint16_t style);

TraceStyle TraceStyleOf(uint16_t style);

}  // namespace svga
