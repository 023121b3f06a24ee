// The RowSpanTable: one (left, right) pair of world x per row, kept in the
// ScratchBuffer while a trace body or a thick arc is scan-converted. Edges
// are walked point by point and every point widens the span of its row.
#pragma once

#include <cstdint>

#include "areas/area_state.h"

namespace svga {

class Driver;

inline constexpr int32_t kRowSpanEntryBytes = 4;  // left word, then right word
inline constexpr int32_t kRowSpanCapacity = 4096;   // entries in the 16 KiB buffer

// Sets lastRow, the last world row the table covers, and the table's
// bounds, without writing anything. The table starts at the world row
// clipYMin and stops at clipYMax or at the world row that lands on the
// screen's bottom row, whichever comes first; rows that map above the
// screen are not kept.
void SetRowSpanBounds(Driver& d);
// Sets every entry to (clipXMax + 2, clipXMin - 2), so that an entry no
// point reaches has left > right. False when there is nothing to scan: an
// empty row range or no ScratchBuffer.
bool InitRowSpanTable(Driver& d);
// Widens the span of world row y to take in x; rows outside the table are
// ignored.
void MarkRowPoint(Driver& d, int16_t x, int16_t y);
// Walks the edge between two world points with Bresenham's algorithm and
// marks every point.
void WalkEdge(Driver& d, AreaPoint a, AreaPoint b);

// Entry access, by table index (firstIndex to lastIndex).
int16_t RowSpanLeft(const RowSpanScan& scan, int32_t index);
int16_t RowSpanRight(const RowSpanScan& scan, int32_t index);
// The world row of table index i: the first world row that maps to its
// device row.
int16_t RowSpanWorldRow(Driver& d, int32_t index);

}  // namespace svga
