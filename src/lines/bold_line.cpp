#include "lines/bold_line.h"

#include <array>
#include <cstdlib>

#include "core/driver.h"
#include "lines/line.h"

namespace svga {

namespace {

using Offsets = std::array<int16_t, 8>;

// Per slope class, for k = 1 (scale 1) and k = 2 (scale 2), always one
// device pixel: the x and y offsets of side stroke A's start and end, then
// of side stroke B's start and end. Start offsets go to the line's start
// point, end offsets to its end point.
constexpr std::array<Offsets, 8> BoldOffsetTable = {{
    {-1, 0, -1, 0, +1, 0, +1, 0},  // steep: moved by k in x
    {-2, 0, -2, 0, +2, 0, +2, 0},
    {0, -1, 0, -1, 0, +1, 0, +1},  // shallow: moved by k in y
    {0, -2, 0, -2, 0, +2, 0, +2},
    {-1, 0, 0, -1, 0, +1, +1, 0},  // diagonal, dx and dy of opposite signs
    {-2, 0, 0, -2, 0, +2, +2, 0},
    {0, -1, +1, 0, -1, 0, 0, +1},  // diagonal, dx and dy of the same sign
    {0, -2, +2, 0, -2, 0, 0, +2},
}};

enum SlopeClass { kSteep, kShallow, kDiagonalOpposite, kDiagonalSame };

SlopeClass ClassOf(int16_t dx, int16_t dy) {
  const int ax = std::abs(int{dx});
  const int ay = std::abs(int{dy});
  if (ax < ay) return kSteep;
  if (ax > ay) return kShallow;
  return (dx < 0) != (dy < 0) ? kDiagonalOpposite : kDiagonalSame;
}

}  // namespace

void DrawBoldLine(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  d.state.curX = x0;
  d.state.curY = y0;
  DrawBoldLineRel(d, static_cast<int16_t>(x1 - x0), static_cast<int16_t>(y1 - y0));
}

void DrawBoldLineRel(Driver& d, int16_t dx, int16_t dy) {
  DrawState& st = d.state;
  // The scale is compared unsigned: every scale from 3 up, 32,768 and more
  // included, draws the plain line.
  const uint16_t s = st.scale;
  const int16_t cx = st.curX;
  const int16_t cy = st.curY;
  if (s > 2) {
    DrawLineRel(d, dx, dy);
    return;
  }
  const auto back = [](int16_t v) { return static_cast<int16_t>(-v); };
  if (dx == 0) {
    st.curX = WorldAdd(cx, -s);
    DrawLineRel(d, 0, dy);
    st.curX = WorldAdd(cx, s);
    DrawLineRel(d, 0, back(dy));
    st.curX = cx;
    DrawLineRel(d, 0, dy);
  } else if (dy == 0) {
    st.curY = WorldAdd(cy, -s);
    DrawLineRel(d, dx, 0);
    st.curY = WorldAdd(cy, s);
    DrawLineRel(d, back(dx), 0);
    st.curY = cy;
    DrawLineRel(d, dx, 0);
  } else {
    const Offsets& t = BoldOffsetTable[2 * ClassOf(dx, dy) + (s == 1 ? 0 : 1)];
    const int16_t ex = WorldAdd(cx, dx);
    const int16_t ey = WorldAdd(cy, dy);
    DrawLine(d, WorldAdd(cx, t[0]), WorldAdd(cy, t[1]), WorldAdd(ex, t[2]), WorldAdd(ey, t[3]));
    DrawLine(d, WorldAdd(cx, t[4]), WorldAdd(cy, t[5]), WorldAdd(ex, t[6]), WorldAdd(ey, t[7]));
    DrawLine(d, cx, cy, ex, ey);
  }
}

}  // namespace svga
