// Rectangles: clear, fill and invert, in world units.
#pragma once

#include <cstdint>

namespace svga {

class Driver;

void ClearRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void FillRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void InvertRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);

// The shared body of the three entries and its device operations.
enum RectOperation : uint8_t { kRectClear, kRectFill, kRectInvert };
void RectBody(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1, RectOperation operation);
// Device rectangles with inclusive corners, x0 <= x1 and y0 <= y1, on the
// screen; any other rectangle draws nothing.
void ClearDeviceRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void FillDeviceRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void InvertDeviceRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);

}  // namespace svga
