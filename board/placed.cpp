#include "board/placed.h"

#include <algorithm>
#include <cmath>

namespace svga1024::board {

uint64_t UnitCount(const Block& block) {
  uint64_t n = 0;
  ForEachUnit(block, [&](size_t, size_t) {
    ++n;
    return true;
  });
  return n;
}

namespace {

// Moves every point of a shape by d, in place.
template <typename T>
void MoveBy(T& s, Point d) {
  auto at = [d](Point& p) { p = {p.x + d.x, p.y + d.y}; };
  if constexpr (std::is_same_v<T, RoundTrace>) {
    at(s.a), at(s.b);
  } else if constexpr (std::is_same_v<T, Box>) {
    at(s.lo), at(s.hi);
  } else if constexpr (std::is_same_v<T, Area>) {
    for (auto& c : s.contours)
      for (Point& p : c) at(p);
  } else {
    at(s.c);
  }
}

// out = Moved(in, d), reusing what out holds when it is of the same kind
// (an outline keeps the room it had).
void MoveInto(Shape& out, const Shape& in, Point d) {
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if (T* same = std::get_if<T>(&out)) {
          *same = s;
          MoveBy(*same, d);
          return;
        }
        T moved = s;
        MoveBy(moved, d);
        out = std::move(moved);
      },
      in);
}

}  // namespace

Shape Moved(const Shape& shape, Point d) {
  Shape moved;
  MoveInto(moved, shape, d);
  return moved;
}

Extent MovedExtent(const Shape& shape, Point d) {
  // An outline's extent is that of its points, each moved as Moved moves
  // it; every other shape is small to copy.
  if (const auto* a = std::get_if<Area>(&shape)) {
    Extent e;
    for (const auto& c : a->contours)
      for (Point p : c) e.Add(p.x + d.x, p.y + d.y);
    return e;
  }
  return ShapeExtent(Moved(shape, d));
}

Extent Loosened(const Extent& e) {
  const double far = std::max({std::fabs(e.xMin), std::fabs(e.yMin), std::fabs(e.xMax), std::fabs(e.yMax)});
  const double hair = 1e-3 + 1e-9 * far;
  return {e.xMin - hair, e.yMin - hair, e.xMax + hair, e.yMax + hair};
}

const Shape& PlacedUnit::shape(size_t k) {
  if (!moved_) return objects_[k].shape;
  if (!made_) {
    if (scratch_.size() < objects_.size()) scratch_.resize(objects_.size());
    for (size_t i = 0; i < objects_.size(); ++i) MoveInto(scratch_[i], objects_[i].shape, move_);
    made_ = true;
  }
  return scratch_[k];
}

Extent PlacedUnit::extent(size_t k) const {
  if (!moved_) return ShapeExtent(objects_[k].shape);
  if (made_) return ShapeExtent(scratch_[k]);
  return MovedExtent(objects_[k].shape, move_);
}

Extent PlacedUnit::extent() const {
  Extent e;
  for (size_t k = 0; k < objects_.size(); ++k) e.Add(extent(k));
  return e;
}

bool PlacedUnit::holes() const {
  return std::any_of(objects_.begin(), objects_.end(), [](const Object& o) { return o.hole; });
}

const Extent& LayerWalk::BlockExtent(uint32_t block) {
  if (blockExtents_.empty()) {
    blockExtents_.resize(layer_.blocks.size());
    blockExtentKnown_.resize(layer_.blocks.size());
  }
  if (!blockExtentKnown_[block]) {
    Extent e;
    for (const Object& o : layer_.blocks[block].objects) e.Add(ShapeExtent(o.shape));
    blockExtents_[block] = e;
    blockExtentKnown_[block] = true;
  }
  return blockExtents_[block];
}

uint64_t LayerWalk::Units(uint32_t block) {
  if (blockUnits_.empty()) blockUnits_.assign(layer_.blocks.size(), -1);
  if (blockUnits_[block] < 0) blockUnits_[block] = static_cast<int64_t>(UnitCount(layer_.blocks[block]));
  return static_cast<uint64_t>(blockUnits_[block]);
}

void LayerWalk::Begin(const Placement& p, bool bounds) {
  const Block& block = layer_.blocks[p.block];
  bound_ = {};
  if (p.map.Linear()) {
    // A move alone joins each copy's own move: the shapes keep their kind
    // and every number but their position.
    objects_ = block.objects;
    base_ = {p.map.dx, p.map.dy};
    if (bounds) {
      const Extent& e = BlockExtent(p.block);
      if (!e.Empty()) bound_ = {e.xMin + base_.x, e.yMin + base_.y, e.xMax + base_.x, e.yMax + base_.y};
    }
    return;
  }
  // The block mapped once for all the copies.
  mapped_.resize(block.objects.size());
  for (size_t k = 0; k < block.objects.size(); ++k) {
    const Object& o = block.objects[k];
    mapped_[k] = Object{Transform(o.shape, p.map), o.clear, o.source, o.hole, o.line};
    if (bounds) bound_.Add(ShapeExtent(mapped_[k].shape));
  }
  objects_ = mapped_;
  base_ = {};
}

}  // namespace svga1024::board
