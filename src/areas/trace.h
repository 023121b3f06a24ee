// Traces: straight bands of a given width, outlined or filled, with flat or
// round ends.
#pragma once

#include <cstdint>

#include "areas/area_types.h"

namespace svga {

class Driver;

// Entry 41: the trace from (x0, y0) to (x1, y1); only the low byte of
// style counts (0 outline, 2 round ends, anything else flat ends).
void DrawTrace(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t width, uint16_t style);
// Entry 42: the same from the current position by (dx, dy).
void DrawTraceRel(Driver& d, int16_t dx, int16_t dy, uint16_t width, uint16_t style);

TraceStyle TraceStyleOf(uint16_t style);

// How a trace's body is drawn, from its direction.
enum class TraceBodyKind : uint8_t { Horizontal, Vertical, Diagonal45, General };

// A trace's body: built once from the entry's words, then passed to the
// routines that outline or fill it.
struct TraceBody {
  TraceBodyKind kind = TraceBodyKind::Horizontal;
  int16_t dx = 0;
  int16_t dy = 0;
  uint16_t w = 0;  // the width forced odd
  int16_t h = 0;   // half of it
  int16_t ox = 0;  // the perpendicular offset of a diagonal
  int16_t oy = 0;
  uint16_t length = 0;  // L of a general diagonal
  AreaPoint P1, P2, P3, P4;
};

// The body of the trace from (x0, y0) to (x1, y1) of the given width, in
// world units.
TraceBody MakeTraceBody(int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t width);

}  // namespace svga
