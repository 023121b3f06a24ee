// Host-side scan conversion of filled areas into device rows, sampled at
// pixel centres under each area's fill rule, and the view that maps board mils
// to device pixels.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "board/model.h"

namespace svga1024::board {

inline constexpr int kScreenColumns = 1024;
inline constexpr int kScreenRows = 768;

// The board area on the screen: column c covers x in [x0 + c s, x0 + (c+1) s)
// and the bottom row covers y in [y0, y0 + s), board mils, y up.
struct View {
  int32_t x0 = 0, y0 = 0;
  int32_t scale = 1;  // mils per pixel
};

// A run of device rows whose pixels from column c0 to c1 (inclusive) are in.
struct SpanRect {
  int r0 = 0, r1 = 0;
  int c0 = 0, c1 = 0;
};

// A row's columns c0 to c1 (inclusive).
using ColumnRun = std::pair<int, int>;

// Rows of column runs joined into rectangles: a run equal to one of the
// row just before it carries that run's rectangle on a row, any other run
// starts one. Rows come in ascending order, each row's runs disjoint and
// in ascending order; the rectangles come out by first row, then by first
// column.
class RowRects {
 public:
  void Add(int row, const std::vector<ColumnRun>& runs);
  // The rectangles, leaving none behind.
  std::vector<SpanRect> Take();

 private:
  std::vector<SpanRect> rects_;
  // The rectangles the last row's runs carry on, in the order of the runs.
  std::vector<size_t> open_, next_;
  int64_t last_ = 0;  // the row added last
};

// The pixels whose centres lie inside the area, as rectangles of whole
// rows: each row's runs, with equal runs of neighbouring rows joined.
// Every pixel is in exactly one rectangle.
std::vector<SpanRect> ScanArea(const Area& area, const View& view);

// The same for several areas at once, their union.
std::vector<SpanRect> ScanAreas(const std::vector<const Area*>& areas, const View& view);

// Areas applied in order, each adding its pixels (add) or taking them away:
// a macro aperture whose exposure-off primitives cut holes into the ones
// before them, and only into those.
std::vector<SpanRect> ScanComposite(const std::vector<std::pair<const Area*, bool>>& parts, const View& view);

// The pixel rectangle of an axis-parallel box under the same rule; empty
// (r0 > r1 or c0 > c1) when no pixel centre lies inside.
SpanRect ScanBox(Point lo, Point hi, const View& view);

}  // namespace svga1024::board
