// The device side of the line, rectangle and point entries: screen bounds,
// the mapping in 32-bit arithmetic, and the rasterisers' forms that take
// 32-bit device end points and draw the part of the line on the screen.
#pragma once

#include <cstdint>

#include "core/draw_state.h"
#include "core/driver.h"
#include "device/frame_buffer.h"

namespace svga {

inline bool OnScreen(int32_t x, int32_t y) {
  return static_cast<uint32_t>(x) <= static_cast<uint32_t>(maxX) &&
         static_cast<uint32_t>(y) <= static_cast<uint32_t>(maxY);
}

// The world-to-device mapping of a point inside the clip window, with the
// origin added in 32 bits: inside the contract the same value as MapX and
// MapY, and outside it a point off the screen stays off the screen instead
// of wrapping back onto it.
inline int32_t DeviceOffset(Driver& d, uint16_t i) { return d.state.scale == 1 ? i : ScaleLookup(d, i); }
inline int32_t DeviceX(Driver& d, int16_t x) {
  return DeviceOffset(d, static_cast<uint16_t>(x - d.state.clipXMin)) + d.state.originX;
}
inline int32_t DeviceY(Driver& d, int16_t y) {
  return DeviceOffset(d, static_cast<uint16_t>(y - d.state.clipYMin)) + d.state.originY;
}

// A world length in device pixels (spacing / scale, unsigned), for the
// grids.
inline uint16_t DeviceLength(const Driver& d, uint16_t v) { return static_cast<uint16_t>(v / EffectiveScale(d.state)); }

// The solid and the dashed device line, for end points anywhere: only pixels
// on the screen are drawn, and each is the pixel the whole line would have
// drawn there (the error term and the dash pattern start where the whole
// line starts).
void DrawDeviceSegment(Driver& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void DrawDeviceSegmentAlt(Driver& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// PlotPixel for a point anywhere: nothing when it is off the screen.
void PlotDevicePoint(Driver& d, int32_t x, int32_t y);

}  // namespace svga
