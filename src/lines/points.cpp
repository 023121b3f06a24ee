#include "lines/points.h"

#include <algorithm>

#include "core/driver.h"
#include "device/line_walk.h"
#include "lines/device_line.h"
#include "lines/divide.h"
#include "lines/raster.h"

namespace svga {

namespace {

// The dots of one grid axis that land on the screen: j from 0 to count - 1
// at start + j·step (step > 0), narrowed to those from 0 to limit.
bool VisibleDots(int32_t start, int32_t step, uint32_t count, int32_t limit, int64_t& first, int64_t& last) {
  first = start >= 0 ? 0 : -FloorDiv(start, step);
  last = std::min<int64_t>(int64_t{count} - 1, FloorDiv(int64_t{limit} - start, step));
  return first <= last;
}

// nx by ny dots from device (x0, y0), step pixels apart, accumulated
// without mapping: rows in increasing y, dots in increasing x. The
// registers are programmed (PreparePixelRun).
void PlotGridDots(Driver& d, int32_t x0, int32_t y0, uint16_t step, uint32_t nx, uint32_t ny) {
  if (step == 0) {
    // Every dot falls on one pixel, plotted nx·ny times. A repeated OR or
    // AND changes nothing more and a repeated XOR undoes itself, so one or
    // two plots of the same parity give the same pixel; a coarse scale
    // would otherwise plot it up to a thousand million times.
    const int times = (uint64_t{nx} * ny) % 2 == 1 ? 1 : 2;
    if (!OnScreen(x0, y0)) return;
    for (int i = 0; i < times; ++i) PlotPixelFast(d, static_cast<int16_t>(x0), static_cast<int16_t>(y0));
    return;
  }
  // Inside the contract every dot is on the screen; outside it only those
  // that are are visited.
  int64_t colFirst, colLast, rowFirst, rowLast;
  if (!VisibleDots(x0, step, nx, maxX, colFirst, colLast)) return;
  if (!VisibleDots(y0, step, ny, maxY, rowFirst, rowLast)) return;
  auto y = static_cast<int32_t>(y0 + rowFirst * step);
  if (PaintDotGrid(d, static_cast<int32_t>(x0 + colFirst * step), y, step,
                   static_cast<uint32_t>(colLast - colFirst + 1), static_cast<uint32_t>(rowLast - rowFirst + 1)))
    return;
  for (int64_t row = rowFirst; row <= rowLast; ++row, y += step) {
    auto x = static_cast<int32_t>(x0 + colFirst * step);
    for (int64_t col = colFirst; col <= colLast; ++col, x += step)
      PlotPixelFast(d, static_cast<int16_t>(x), static_cast<int16_t>(y));
  }
}

}  // namespace

void DrawGrid(Driver& d, uint16_t spacing) { DrawGridOffset(d, spacing, 0, 0); }

void DrawGridOffset(Driver& d, uint16_t spacing, int16_t offX, int16_t offY) {
  const DrawState& st = d.state;
  if (spacing == 0) return;  // no grid has no spacing
  const auto w = static_cast<int16_t>(st.clipXMax - st.clipXMin - offX);
  if (w < 0) return;
  const uint32_t nx = static_cast<uint16_t>(w) / spacing + 1u;
  const auto h = static_cast<int16_t>(st.clipYMax - st.clipYMin - offY);
  if (h < 0) return;
  const uint32_t ny = static_cast<uint16_t>(h) / spacing + 1u;
  const uint16_t step = DeviceLength(d, spacing);
  const int32_t x0 = DeviceLength(d, static_cast<uint16_t>(offX)) + int32_t{st.originX};
  const int32_t y0 = DeviceLength(d, static_cast<uint16_t>(offY)) + int32_t{st.originY};
  PreparePixelRun(d);
  PlotGridDots(d, x0, y0, step, nx, ny);
}

// Record 0 is absolute; every later record is an offset from it, and a
// later (0, 0) ends the list.
void DrawPointList(Driver& d, int16_t count, platform::FarPtr points) {
  DrawState& st = d.state;
  platform::Bus& bus = d.pc.bus;
  const int16_t savedX = st.curX;
  const int16_t savedY = st.curY;
  auto word = [&](int32_t at) {
    return static_cast<int16_t>(bus.Read16(points.seg, static_cast<uint16_t>(points.off + at)));
  };
  st.curX = word(0);
  st.curY = word(2);
  PreparePixelRun(d);
  PlotWorldPoint(d, 0, 0);
  for (int32_t i = 1; i < count; ++i) {
    const int16_t dx = word(4 * i);
    const int16_t dy = word(4 * i + 2);
    if (dx == 0 && dy == 0) break;
    PlotWorldPoint(d, dx, dy);
  }
  st.curX = savedX;
  st.curY = savedY;
}

void PlotWorldPoint(Driver& d, int16_t dx, int16_t dy) {
  const DrawState& st = d.state;
  const auto x = static_cast<int16_t>(st.curX + dx);
  const auto y = static_cast<int16_t>(st.curY + dy);
  if (x > st.clipXMax || y > st.clipYMax || x < st.clipXMin || y < st.clipYMin) return;
  const int32_t devX = DeviceX(d, x);
  const int32_t devY = DeviceY(d, y);
  if (OnScreen(devX, devY)) PlotPixelFast(d, static_cast<int16_t>(devX), static_cast<int16_t>(devY));
}

}  // namespace svga
