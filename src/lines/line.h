// The line entries: clipped, mapped solid and dashed lines in world units.
#pragma once

#include <cstdint>
#include <optional>

namespace svga {

class Driver;
class SpanBatch;

void DrawLine(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void DrawLineRel(Driver& d, int16_t dx, int16_t dy);
void DrawLineAlt(Driver& d, int16_t x0, int16_t y0, int16_t x1, int16_t y1);
void DrawLineAltRel(Driver& d, int16_t dx, int16_t dy);
// DrawLine(d, x0, y, x1, y) with its pixels kept in `batch`, for the rows of
// a filled area: the same clipping, mapping and current position, and the
// same pixels once the batch is painted.
void DrawLineSpan(Driver& d, SpanBatch& batch, int16_t x0, int16_t x1, int16_t y);

// The region code of a world point against the clip window.
inline constexpr uint8_t kOutBelow = 8;  // y > clipYMax
inline constexpr uint8_t kOutAbove = 4;  // y < clipYMin
inline constexpr uint8_t kOutRight = 2;  // x > clipXMax
inline constexpr uint8_t kOutLeft = 1;   // x < clipXMin
uint8_t OutCode(const Driver& d, int16_t x, int16_t y);
// A segment in world units.
struct Segment {
  int16_t x0 = 0;
  int16_t y0 = 0;
  int16_t x1 = 0;
  int16_t y1 = 0;
};

// The part of `s` inside the clip window; nothing when none is left. The
// ends may come back exchanged.
std::optional<Segment> ClipLine(const Driver& d, Segment s);

}  // namespace svga
