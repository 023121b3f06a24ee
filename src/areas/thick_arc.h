// Thick arcs: the part of a ring between two rays from its centre, within
// one half of the circle, filled by scan conversion.
#pragma once

#include <cstdint>

#include <optional>

#include "areas/area_types.h"

namespace svga {

class Driver;

// Entry 17: the ring around (cx, cy) from the radius r to r + w - 1 (w
// forced odd), between the rays through (xs, ys) and (xe, ye).
void DrawThickArc(Driver& d, int16_t cx, int16_t cy, int16_t xs, int16_t ys, int16_t xe, int16_t ye, int16_t r,
                  int16_t w);

// A thick arc's ring, built once from the entry's words: the half it lies
// in, the centre, the two ray directions and their lengths, the inner and
// outer radius, and the four corners as offsets from the centre (a on the
// inner circle, b on the outer; 1 on the start ray, 2 on the end ray).
struct ThickArc {
  ArcSide side = ArcSide::Right;
  AreaPoint arcCentre;
  AreaPoint u1, u2;
  uint16_t len1 = 0;
  uint16_t len2 = 0;
  int16_t r = 0;
  int16_t R = 0;
  AreaPoint a1, a2, b1, b2;
};

// The ring DrawThickArc would fill for these words; nothing when it draws
// nothing before its scan (no ring, outside the clip window, or rays on
// opposite sides).
std::optional<ThickArc> MakeThickArc(const Driver& d, int16_t cx, int16_t cy, int16_t xs, int16_t ys, int16_t xe,
                                     int16_t ye, int16_t r, int16_t w);

// The x offset of the circle with the squared radius rad2 on the row offset
// y, at least 1 in magnitude, signed by the arc's side.
int16_t CircleX(ArcSide side, int16_t y, uint32_t rad2);
// The straight edge between two offset points, one point per step of the
// longer axis.
void WalkRadialEdge(Driver& d, RowSpanScan& scan, const ThickArc& arc, AreaPoint p, AreaPoint q);
// The circle of radius rad between the rows of p and q, one point per row.
void WalkArcEdge(Driver& d, RowSpanScan& scan, const ThickArc& arc, AreaPoint p, AreaPoint q, int16_t rad);
// Marks the offset point (x, y) from the centre in the row table.
void MarkArcPoint(Driver& d, RowSpanScan& scan, const ThickArc& arc, int16_t x, int16_t y);

}  // namespace svga
