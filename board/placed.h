// A layer's objects as they are drawn, one drawing unit at a time: each
// placement in turn, each of its copies, and in each copy the units of its
// block (an object in no group alone, a group whole), mapped by the
// placement and moved to the copy. Nothing is expanded beyond the unit in
// hand, so a step and repeat of any count costs no memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "board/geometry.h"
#include "board/model.h"

namespace svga1024::board {

// Calls f(first, count) for each drawing unit of the block, in order, until
// f returns false; returns false if it stopped. Groups are taken as the
// model keeps them (ascending, disjoint); one that overlaps the unit before
// it or reaches past the objects is cut to what is left of it, so that
// every object is in exactly one unit whatever the groups say.
template <typename F>
bool ForEachUnit(const Block& block, F&& f) {
  const size_t n = block.objects.size();
  size_t k = 0;
  for (const Group& g : block.groups) {
    const size_t first = std::min<size_t>(g.first, n), end = first + std::min<size_t>(g.count, n - first);
    for (; k < first && k < n; ++k)
      if (!f(k, size_t{1})) return false;
    if (end <= k) continue;
    if (!f(k, end - k)) return false;
    k = end;
  }
  for (; k < n; ++k)
    if (!f(k, size_t{1})) return false;
  return true;
}

// The number of drawing units of a block.
uint64_t UnitCount(const Block& block);

// The shape moved by d: every point plus d, exactly.
Shape Moved(const Shape& shape, Point d);
// The extent of Moved(shape, d), without making it.
Extent MovedExtent(const Shape& shape, Point d);

// One drawing unit as placed: its objects' flags as the block has them,
// their shapes mapped and moved.
class PlacedUnit {
 public:
  PlacedUnit(std::span<const Object> objects, Point move, std::vector<Shape>& scratch)
      : objects_(objects), move_(move), moved_(move.x != 0 || move.y != 0), scratch_(scratch) {}

  size_t size() const { return objects_.size(); }
  // The object's flags (clear, source, hole, line); its shape is shape(k).
  const Object& object(size_t k) const { return objects_[k]; }
  const Shape& shape(size_t k);
  Extent extent(size_t k) const;
  // The extent of the whole unit.
  Extent extent() const;
  // Whether an exposure-off primitive cuts the unit's others.
  bool holes() const;
  // The unit's place in the layer's drawing order (0 first); units of
  // copies passed over are counted too.
  uint64_t ordinal = 0;

 private:
  std::span<const Object> objects_;
  Point move_;
  bool moved_;
  bool made_ = false;
  std::vector<Shape>& scratch_;
};

// Walks a layer's units in drawing order.
class LayerWalk {
 public:
  explicit LayerWalk(const Layer& layer) : layer_(layer) {}

  // Calls visit(PlacedUnit&) for each unit until it returns false; returns
  // false if it stopped. A placement with crop set drops the units that
  // lie outside the world, counted in cropped().
  template <typename Visit>
  bool Walk(Visit&& visit) {
    auto never = [](const Extent&) { return false; };
    return Run(visit, never, false);
  }
  // The same, passing over every copy for which skip(bound) is true, bound
  // an extent that holds every unit of the copy.
  template <typename Visit, typename Skip>
  bool Walk(Visit&& visit, Skip&& skip) {
    return Run(visit, skip, true);
  }

  uint64_t cropped() const { return cropped_; }

 private:
  template <typename Visit, typename Skip>
  bool Run(Visit& visit, Skip& skip, bool bounds);
  // Sets up a placement: objects_ points at its block's objects, mapped
  // when the map is more than a move; base_ is the move of copy (0, 0);
  // with bounds, bound_ holds the first copy's units.
  void Begin(const Placement& p, bool bounds);
  const Extent& BlockExtent(uint32_t block);
  uint64_t Units(uint32_t block);

  const Layer& layer_;
  uint64_t cropped_ = 0;
  std::span<const Object> objects_;
  std::vector<Object> mapped_;
  std::vector<Shape> scratch_;
  Point base_;
  Extent bound_;
  // Per block, filled when first needed: the extent of its objects and
  // its number of units (-1 not yet known).
  std::vector<Extent> blockExtents_;
  std::vector<bool> blockExtentKnown_;
  std::vector<int64_t> blockUnits_;
};

// An extent grown by a hair more than the rounding of a move can shift the
// extents of the shapes in it.
Extent Loosened(const Extent& e);

template <typename Visit, typename Skip>
bool LayerWalk::Run(Visit& visit, Skip& skip, bool bounds) {
  uint64_t ordinal = 0;
  for (const Placement& p : layer_.placements) {
    if (p.block >= layer_.blocks.size() || p.Copies() == 0) continue;
    const Block& block = layer_.blocks[p.block];
    if (block.objects.empty()) continue;
    Begin(p, bounds);
    for (uint32_t i = 0; i < p.nx; ++i)
      for (uint32_t j = 0; j < p.ny; ++j) {
        const Point o = p.Offset(i, j);
        const Point d{base_.x + o.x, base_.y + o.y};
        if (bounds && !bound_.Empty() &&
            skip(Loosened({bound_.xMin + o.x, bound_.yMin + o.y, bound_.xMax + o.x, bound_.yMax + o.y}))) {
          ordinal += Units(p.block);
          continue;
        }
        const bool stopped = !ForEachUnit(block, [&](size_t first, size_t count) {
          PlacedUnit unit(objects_.subspan(first, count), d, scratch_);
          unit.ordinal = ordinal++;
          if (p.crop && !InWorld(unit.extent())) {
            ++cropped_;
            return true;
          }
          return static_cast<bool>(visit(unit));
        });
        if (stopped) return false;
      }
  }
  return true;
}

}  // namespace svga1024::board
