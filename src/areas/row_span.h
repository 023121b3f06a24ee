// The RowSpanTable: one (left, right) pair of world x per row, kept in the
// ScratchBuffer while a trace body or a thick arc is scan-converted. Edges
// are walked point by point and every point widens the span of its row.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "areas/area_types.h"
#include "core/draw_state.h"
#include "core/driver.h"

namespace svga {

inline constexpr int32_t kRowSpanEntryBytes = 4;   // left word, then right word
inline constexpr int32_t kRowSpanCapacity = 4096;  // entries in the 16 KiB buffer

// The scan is the caller's: one per trace body or thick arc, passed to every
// routine below.
//
// Sets lastRow, the last world row the table covers, and the table's
// bounds, without writing anything. The table starts at the world row
// clipYMin and stops at clipYMax or at the world row that lands on the
// screen's bottom row, whichever comes first; rows that map above the
// screen are not kept.
void SetRowSpanBounds(const Driver& d, RowSpanScan& scan);
// Sets every entry to (clipXMax + 2, clipXMin - 2), so that an entry no
// point reaches has left > right. False when there is nothing to scan: an
// empty row range or no ScratchBuffer.
bool InitRowSpanTable(Driver& d, RowSpanScan& scan);
// Widens the span of world row y to take in x; rows outside the table are
// ignored.
inline void MarkRowPoint(Driver& d, RowSpanScan& scan, int16_t x, int16_t y);
// Walks the edge between two world points with Bresenham's algorithm and
// marks every point.
void WalkEdge(Driver& d, RowSpanScan& scan, AreaPoint a, AreaPoint b);
// WalkEdge(a, b), then WalkEdge(c, e): the table ends the same. Edges that
// run the same way (e - c = b - a), the long sides of a trace, share one
// walk.
void WalkParallelEdges(Driver& d, RowSpanScan& scan, AreaPoint a, AreaPoint b, AreaPoint c, AreaPoint e);

// Direct access for walks that know their rows: when every world row from
// top to bottom is a table row at scale 1, no point on them needs the tests
// of MarkRowPoint. Returns the entry of world row top (the next rows'
// follow, kRowSpanEntryBytes apart), or null when the rows are not all
// table rows. A walk that widens entries this way reports its rows with
// MarkRowsReached.
uint8_t* TableRowsFrom(const Driver& d, const RowSpanScan& scan, int32_t top, int32_t bottom);
void MarkRowsReached(const Driver& d, RowSpanScan& scan, int32_t top, int32_t bottom);
// Widens one entry to take in lo to hi (lo <= hi); defined below.
inline void WidenEntry(uint8_t* entry, int16_t lo, int16_t hi);

// Entry access, by table index (firstIndex to lastIndex); defined below.
inline int16_t RowSpanLeft(const RowSpanScan& scan, int32_t index);
inline int16_t RowSpanRight(const RowSpanScan& scan, int32_t index);
// The world row of table index i: the first world row that maps to its
// device row.
int16_t RowSpanWorldRow(const Driver& d, int32_t index);

// Entries are little-endian words, as the host sees them: on a
// little-endian machine one 16-bit load or store, elsewhere two bytes.
inline int16_t LoadRowSpanWord(const uint8_t* at) {
  if constexpr (std::endian::native == std::endian::little) {
    int16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
  }
  return static_cast<int16_t>(at[0] | (at[1] << 8));
}

inline void StoreRowSpanWord(uint8_t* at, int16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &v, sizeof v);
    return;
  }
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

inline uint8_t* RowSpanEntry(const RowSpanScan& scan, int32_t index) {
  return scan.entries + (index - scan.firstIndex) * kRowSpanEntryBytes;
}

inline int16_t RowSpanLeft(const RowSpanScan& scan, int32_t index) {
  return LoadRowSpanWord(RowSpanEntry(scan, index));
}
inline int16_t RowSpanRight(const RowSpanScan& scan, int32_t index) {
  return LoadRowSpanWord(RowSpanEntry(scan, index) + 2);
}

inline void WidenEntry(uint8_t* entry, int16_t lo, int16_t hi) {
  StoreRowSpanWord(entry, std::min(lo, LoadRowSpanWord(entry)));
  StoreRowSpanWord(entry + 2, std::max(hi, LoadRowSpanWord(entry + 2)));
}

// Called for every point of every edge, so kept inline.
inline void MarkRowPoint(Driver& d, RowSpanScan& scan, int16_t x, int16_t y) {
  const DrawState& s = d.state;
  if (y > scan.lastRow || y < s.clipYMin || scan.entries == nullptr) return;
  const auto offset = static_cast<uint16_t>(y - s.clipYMin);
  const int32_t index = s.scale == 1 ? offset : ScaleLookup(d, offset);
  if (index < scan.firstIndex || index > scan.lastIndex) return;
  // Written back unconditionally: the first points of a row lower left and
  // raise right at once, and branches on them mispredict.
  uint8_t* e = RowSpanEntry(scan, index);
  StoreRowSpanWord(e, std::min(x, LoadRowSpanWord(e)));
  StoreRowSpanWord(e + 2, std::max(x, LoadRowSpanWord(e + 2)));
  scan.lowestMarked = std::min(scan.lowestMarked, index);
  scan.highestMarked = std::max(scan.highestMarked, index);
}

}  // namespace svga
