// The values the area primitives work with during one call.
#pragma once

#include <cstdint>

namespace svga {

// Which shape an oval is, decided from its two radii.
enum class OvalKind : uint8_t {
  Circle,       // rx = ry
  WideObround,  // rx > ry: straight top and bottom sides
  TallObround,  // rx < ry: straight left and right sides
};

// A trace's last argument; only its low byte counts.
enum class TraceStyle : uint8_t {
  Outline,    // 0: the four sides, no end caps
  FlatEnds,   // any value but 0 and 2: the filled body alone
  RoundEnds,  // 2: the filled body and a disc on each end point
};

// The half of the circle a thick arc lies in.
enum class ArcSide : uint8_t {
  Right,  // x offsets of 1 and more
  Left,   // x offsets of -1 and less
};

struct AreaPoint {
  int16_t x = 0;
  int16_t y = 0;
};

// The midpoint circle's state. The decision value and the increments are
// kept in 32 bits: with 16 they wrap from a radius of about 16,384 on and
// the circle falls apart.
struct MidpointState {
  int16_t x = 0;
  int16_t y = 0;
  int32_t d = 0;
  int32_t dE = 0;
  int32_t dSE = 0;
};

// Where the RowSpanTable of the current scan lies. Table index i is the
// device row originY + i and holds the (left, right) world x of the world
// rows that map to it: at scale 1 the one world row clipYMin + i. Only the
// indices whose rows are on the screen are kept, index i at byte
// 4 (i - firstIndex) of the ScratchBuffer, so the table never exceeds 768
// entries; with the window's top on the screen firstIndex is 0.
struct RowSpanScan {
  int32_t lastRow = 0;         // the last world row the table covers
  int32_t firstIndex = 0;      // the first table index kept
  int32_t lastIndex = -1;      // the last one; below firstIndex: the table is empty
  uint8_t* entries = nullptr;  // the ScratchBuffer's bytes, 4 per entry; null: none
  int16_t leftStart = 0;       // what every entry starts with
  int16_t rightStart = 0;
  int32_t lowestMarked = 0;  // the table indices that points reached
  int32_t highestMarked = -1;
};

}  // namespace svga
