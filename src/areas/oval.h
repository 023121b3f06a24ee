// Ovals: circles and obrounds, outlined or filled.
#pragma once

#include <cstdint>

#include "areas/area_types.h"

namespace svga {

class Driver;
class SpanBatch;

// Entry 21: an oval centred on (x, y) with the radii rx and ry; fill's low
// byte 0 draws the outline, any other value fills it.
void DrawOval(Driver& d, int16_t x, int16_t y, uint16_t rx, uint16_t ry, uint16_t fill);
// Entry 22: the same with the centre relative to the current position.
void DrawOvalRel(Driver& d, int16_t dx, int16_t dy, uint16_t rx, uint16_t ry, uint16_t fill);

// DrawOval(x, y, r, r, 1) with the disc's spans added to `spans` after
// those already there: painted in the same order, under the registers'
// one programming, when the caller flushes.
void DrawFilledDisc(Driver& d, SpanBatch& spans, int16_t x, int16_t y, uint16_t r);

OvalKind OvalKindOf(uint16_t rx, uint16_t ry);

// The shape of the oval being outlined.
struct OvalShape {
  OvalKind kind = OvalKind::Circle;
  int16_t straightHalf = 0;  // half the length of an obround's straight sides
};
// The eight symmetric images of the octant point (a, b), shifted apart for
// obrounds, each plotted as an offset from the current position.
void PlotOctants(Driver& d, const OvalShape& shape, int16_t a, int16_t b);

// Where the spans of a filled circle go: the entry's centre, and the world
// units per step of the circle's loop.
struct DiscSpans {
  int16_t centreX = 0;
  int16_t centreY = 0;
  int32_t spanScale = 1;
};
// The two long and the two short spans of a filled circle for one octant
// point, around the entry's centre, kept in `spans`.
void SpanPairX(Driver& d, SpanBatch& spans, const DiscSpans& disc, int16_t x, int16_t y);
void SpanPairY(Driver& d, SpanBatch& spans, const DiscSpans& disc, int16_t x, int16_t y);

}  // namespace svga
