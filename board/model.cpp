#include "board/model.h"

#include <algorithm>

#include "board/geometry.h"

namespace svga1024::board {

namespace {

// The part of an extent inside the world (empty when none is).
Extent WithinWorld(const Extent& e) {
  if (e.Empty()) return e;
  const double lim = kWorldLimitMils;
  const Extent in{std::max(e.xMin, -lim), std::max(e.yMin, -lim), std::min(e.xMax, lim), std::min(e.yMax, lim)};
  return in.Empty() ? Extent{} : in;
}

}  // namespace

uint64_t Layer::ObjectCount() const {
  uint64_t n = 0;
  for (const Placement& p : placements)
    if (p.block < blocks.size()) n += blocks[p.block].objects.size() * p.Copies();
  return n;
}

Layer Layer::Of(std::vector<Object> objects, std::string name) {
  Layer layer;
  layer.name = layer.path = std::move(name);
  layer.blocks.push_back({std::move(objects), {}, {}});
  layer.placements.push_back({});
  layer.UpdateExtent();
  return layer;
}

void Layer::UpdateExtent() {
  for (Block& b : blocks) {
    b.extent = {};
    for (const Object& o : b.objects) b.extent.Add(ShapeExtent(o.shape));
  }
  UpdatePlacedExtent();
}

void Layer::UpdatePlacedExtent() {
  extent = {};
  for (const Placement& p : placements) {
    if (p.block >= blocks.size() || p.Copies() == 0) continue;
    const Block& b = blocks[p.block];
    Extent e = p.map.Identity() ? b.extent : Extent{};
    if (!p.map.Identity())
      for (const Object& o : b.objects) e.Add(ShapeExtent(Transform(o.shape, p.map)));
    if (e.Empty()) continue;
    Extent placed;
    const Point last = p.Offset(p.nx - 1, p.ny - 1), lastX = p.Offset(p.nx - 1, 0), lastY = p.Offset(0, p.ny - 1);
    for (Point d : {Point{0, 0}, last, lastX, lastY}) {
      placed.Add(e.xMin + d.x, e.yMin + d.y);
      placed.Add(e.xMax + d.x, e.yMax + d.y);
    }
    // A cropped placement draws only what lies in the world.
    if (p.crop) placed = WithinWorld(placed);
    extent.Add(placed);
  }
}

}  // namespace svga1024::board
