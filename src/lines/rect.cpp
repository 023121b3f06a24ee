#include "lines/rect.h"

#include <algorithm>

#include "core/driver.h"
#include "device/frame_buffer.h"
#include "device/paint.h"
#include "device/video.h"
#include "lines/device_line.h"
#include "lines/raster.h"

namespace svga {

namespace {

bool OnScreenRect(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return x0 >= 0 && y0 >= 0 && x0 <= x1 && y0 <= y1 && x1 <= maxX && y1 <= maxY;
}

}  // namespace

void RectBody(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1, RectOperation operation) {
  const DrawState& st = d.state;
  if (x0 > x1 || x0 > st.clipXMax || x1 < st.clipXMin) return;
  x0 = std::max(x0, st.clipXMin);
  x1 = std::min(x1, st.clipXMax);
  if (y0 > y1 || y0 > st.clipYMax || y1 < st.clipYMin) return;
  y0 = std::max(y0, st.clipYMin);
  y1 = std::min(y1, st.clipYMax);
  if (x0 > x1 || y0 > y1) return;  // an inverted clip window leaves nothing
  // Inside the contract the mapped corners lie on the screen; outside it
  // (an origin or clip window that maps off the screen) only the part on
  // the screen is drawn.
  const int32_t dx0 = std::max<int32_t>(DeviceX(d, x0), 0);
  const int32_t dy0 = std::max<int32_t>(DeviceY(d, y0), 0);
  const int32_t dx1 = std::min<int32_t>(DeviceX(d, x1), maxX);
  const int32_t dy1 = std::min<int32_t>(DeviceY(d, y1), maxY);
  if (dx0 > dx1 || dy0 > dy1) return;
  const auto X0 = static_cast<int16_t>(dx0);
  const auto Y0 = static_cast<int16_t>(dy0);
  const auto X1 = static_cast<int16_t>(dx1);
  const auto Y1 = static_cast<int16_t>(dy1);
  switch (operation) {
    case kRectClear: ClearDeviceRect(d, X0, Y0, X1, Y1); break;
    case kRectFill: FillDeviceRect(d, X0, Y0, X1, Y1); break;
    case kRectInvert: InvertDeviceRect(d, X0, Y0, X1, Y1); break;
  }
}

// AND with the complemented masks clears exactly the covered pixels in all
// four planes and keeps the others, whatever the colour and raster
// operation.
void ClearDeviceRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  if (!OnScreenRect(x0, y0, x1, y1)) return;
  SetAndAllPlanes(d);
  if (x0 == x1) {
    PaintColumn(d, x0, y0, y1, static_cast<uint8_t>(~PixelMasks[x0 & 7]));
  } else {
    PaintRows(d, x0, y0, x1, y1, 0xFF);
  }
  ResetWriteState(d);
}

void FillDeviceRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  if (!OnScreenRect(x0, y0, x1, y1)) return;
  if (x0 == x1) {
    DrawDeviceSegment(d, x0, y0, x1, y1);  // the vertical run, in the current colour
    return;
  }
  ApplyColorRegisters(d);
  PaintRows(d, x0, y0, x1, y1, 0x00);
}

// XOR with all planes enabled: p becomes p XOR 0Fh. A single column is the
// row fill with one-byte rows (its mask is PixelMasks[x0 AND 7]).
void InvertDeviceRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  if (!OnScreenRect(x0, y0, x1, y1)) return;
  SetXorFunction(d);
  EnableAllPlanes(d);
  PaintRows(d, x0, y0, x1, y1, 0x00);
  ResetWriteState(d);
}

void ClearRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1) { RectBody(d, x0, y0, x1, y1, kRectClear); }

void FillRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1) { RectBody(d, x0, y0, x1, y1, kRectFill); }

void InvertRect(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1) { RectBody(d, x0, y0, x1, y1, kRectInvert); }

}  // namespace svga
