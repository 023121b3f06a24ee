#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "board/planner_internal.h"

namespace svga1024::board::planning {

namespace {

// Objects are drawn up to a pixel beyond their extent (odd widths, pads on
// pixel corners); two pixels is a safe reach.
constexpr double kReach = 2;

// Whether two extents come within `margin` of each other.
bool Near(const Extent& a, const Extent& b, double margin) {
  return !a.Empty() && !b.Empty() && a.xMax >= b.xMin - margin && a.xMin <= b.xMax + margin &&
         a.yMax >= b.yMin - margin && a.yMin <= b.yMax + margin;
}

}  // namespace

// A clear on a plane that earlier layers share also took their pixels
// under it. Those layers are finished, so their dark units that reach
// the cleared area are drawn again. That puts back exactly what they had
// there as long as none of those units lost pixels to a clear of its own
// layer drawn after it: then each is whole in its layer's image, and
// where its pixels are lit already OR changes nothing (each clear before
// was mended so). Otherwise nothing is drawn and false returned: the
// redraw would bring back pixels its own layer had cleared. They are drawn
// whole, under the view's own clip window: a trace cut by a smaller window
// is rasterised from its cut outline, which can differ by a pixel from
// the trace's own inside the window.
bool Planner::RestoreSharedPlane(const Extent& cleared) {
  if (cleared.Empty()) return true;
  const double margin = kReach * v_.scale;
  // The units to draw again: dark, in the view and near the cleared area.
  // Copies whose bound is not near are passed over whole.
  auto far = [&](const Extent& e) {
    return !Near(e, cleared, margin) || !InView(e) || !InWindow(e, windows_[current_]);
  };
  auto wanted = [&](PlacedUnit& u) { return !u.object(0).clear && !far(u.extent()); };
  // First every layer is checked, so that nothing is drawn when one
  // redraw would be wrong.
  for (size_t k = index_ % kLayerColors.size(); k < static_cast<size_t>(index_); k += kLayerColors.size()) {
    Drawn& d = drawn_[k];
    if (d.layer->negative) return false;
    if (!d.surveyed) Survey(d);
    const bool sound = LayerWalk(*d.layer).Walk(
        [&](PlacedUnit& u) { return !wanted(u) || !ClearedLater(d, u.ordinal, u.extent()); }, far);
    if (!sound) return false;
  }
  // What the redraw would count was counted when the layers were drawn:
  // a redraw counts nothing.
  for (size_t k = index_ % kLayerColors.size(); k < static_cast<size_t>(index_); k += kLayerColors.size())
    LayerWalk(*drawn_[k].layer)
        .Walk(
            [&](PlacedUnit& u) {
              if (wanted(u)) Redraw(u);
              return true;
            },
            far);
  return true;
}

void Planner::Redraw(PlacedUnit& unit) {
  if (unit.holes()) {
    std::vector<SpanRect> rects = CompositeRows(unit);
    if (rects.empty()) rects = CentreOf(unit.extent());
    FillSpans(rects);
    return;
  }
  for (size_t k = 0; k < unit.size(); ++k) {
    if (!InView(unit.extent(k))) continue;
    DrawDark(unit.shape(k), unit.object(k).source);
  }
}

// A drawn layer's clear units, with their extents, in drawing order.
void Planner::Survey(Drawn& d) const {
  LayerWalk(*d.layer).Walk([&](PlacedUnit& u) {
    if (u.object(0).clear) d.clears.push_back({u.ordinal, u.extent()});
    return true;
  });
  d.surveyed = true;
}

// Whether a clear of the layer drawn after the unit at `ordinal` reaches
// its extent.
bool Planner::ClearedLater(const Drawn& d, uint64_t ordinal, const Extent& e) const {
  auto it = std::upper_bound(d.clears.begin(), d.clears.end(), ordinal,
                             [](uint64_t o, const Drawn::Clear& c) { return o < c.ordinal; });
  for (; it != d.clears.end(); ++it)
    if (Near(e, it->extent, kReach * v_.scale)) return true;
  return false;
}

}  // namespace svga1024::board::planning
