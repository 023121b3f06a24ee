// Ovals: circles and obrounds, outlined or filled.
#pragma once

#include <cstdint>

#include "core/area_work.h"

namespace svga {

class Driver;

// Entry 21: an oval centred on (x, y) with the radii rx and ry; fill's low
// byte 0 draws the outline, any other value fills it.
void DrawOval(Driver& d, int16_t x, int16_t y, uint16_t rx, uint16_t ry, uint16_t fill);
// Entry 22: the same with the centre relative to the current position.
void DrawOvalRel(Driver& d, int16_t dx, int16_t dy, uint16_t rx, uint16_t ry, uint16_t fill);

OvalKind OvalKindOf(uint16_t rx, uint16_t ry);
// The eight symmetric images of the octant point (a, b), shifted apart for
// obrounds, each plotted as an offset from the current position.
void PlotOctants(Driver& d, int16_t a, int16_t b);
// The two long and the two short spans of a filled circle for one octant
// point, around the entry's centre.
void SpanPairX(Driver& d, int16_t x, int16_t y);
void SpanPairY(Driver& d, int16_t x, int16_t y);

}  // namespace svga
