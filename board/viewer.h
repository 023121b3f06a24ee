// What the command line and the page share to show a board: the layers
// seen from below, the order their roles suggest, the view's board area,
// the flash centres a measurement snaps to, and the summary line of each
// layer as `svga1024 board` prints it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "board/model.h"
#include "board/planner.h"
#include "board/reader.h"
#include "board/scan.h"

namespace svga1024::board {

// The layer seen from below: mirrored in x (x becomes -x), every object
// and placement with it. Exact: a mirror keeps each shape's kind and every
// number but the sign of x.
Layer MirroredLayer(const Layer& layer);

// The view of the board area (x0, y0) to (x1, y1), mils, as WindowView
// gives it; seen from below, the same area mirrored: the view's columns
// then run over -x.
View SideWindowView(double x0, double y0, double x1, double y1, std::optional<int32_t> scale, bool bottom);

// The board area a view shows, "X0,Y0 to X1,Y1 mil at S mil/px", in board
// coordinates whichever side it is seen from.
std::string ViewArea(const View& view, bool bottom);

// A layer's place in the default drawing order, from its role: what lies
// on the bottom side first, then inner and unsided copper (and layers of
// no known role), the top side from copper up, the outline, and the holes
// last, over everything.
int RoleRank(const LayerRole& role);
// The layers' indices in that order; layers of equal rank keep theirs.
std::vector<size_t> DefaultOrder(const std::vector<Layer>& layers);

// The centres of the layer's flashes and holes (and of its macro flashes'
// extents), where a measurement snaps to.
std::vector<Point> FlashCentres(const Layer& layer);

// The line `svga1024 board` prints for a drawn layer.
std::string LayerLine(const Layer& layer, const LayerReport& report);

}  // namespace svga1024::board
