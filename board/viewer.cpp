#include "board/viewer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

#include "board/geometry.h"
#include "board/placed.h"

namespace svga1024::board {

namespace {

// x' = -x.
constexpr Affine kMirror{-1, 0, 0, 1, 0, 0};

Extent MirroredExtent(const Extent& e) {
  if (e.Empty()) return e;
  return {-e.xMax, e.yMin, -e.xMin, e.yMax};
}

std::string Join(const std::vector<std::pair<std::string, int>>& list) {
  if (list.empty()) return "none";
  std::string out;
  for (const auto& [kind, n] : list) {
    if (!out.empty()) out += ", ";
    out += std::to_string(n) + " " + kind;
  }
  return out;
}

Point Middle(const Extent& e) { return {(e.xMin + e.xMax) / 2, (e.yMin + e.yMax) / 2}; }

// Where a single flashed shape is centred.
Point CentreOf(const Shape& shape) {
  return std::visit(
      [](const auto& s) -> Point {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Disc> || std::is_same_v<T, Obround> || std::is_same_v<T, Ring> ||
                      std::is_same_v<T, Arc>) {
          return s.c;
        } else if constexpr (std::is_same_v<T, Box>) {
          return {(s.lo.x + s.hi.x) / 2, (s.lo.y + s.hi.y) / 2};
        } else if constexpr (std::is_same_v<T, RoundTrace>) {
          return {(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2};
        } else {
          return Middle(ShapeExtent(s));
        }
      },
      shape);
}

}  // namespace

Layer MirroredLayer(const Layer& layer) {
  Layer m = layer;
  for (Block& b : m.blocks) {
    for (Object& o : b.objects) o.shape = Transform(o.shape, kMirror);
    b.extent = MirroredExtent(b.extent);
  }
  // Each placement's map conjugated by the mirror: mirrored block
  // coordinates in, mirrored board coordinates out.
  for (Placement& p : m.placements) {
    const Affine a = p.map;
    p.map = Affine{a.xx, -a.xy, -a.yx, a.yy, -a.dx, a.dy};
    p.stepX.x = -p.stepX.x;
    p.stepY.x = -p.stepY.x;
  }
  m.extent = MirroredExtent(layer.extent);
  return m;
}

View SideWindowView(double x0, double y0, double x1, double y1, std::optional<int32_t> scale, bool bottom) {
  if (bottom) return WindowView(-x1, y0, -x0, y1, scale);
  return WindowView(x0, y0, x1, y1, scale);
}

std::string ViewArea(const View& view, bool bottom) {
  const int64_t x0 = view.x0, x1 = int64_t{view.x0} + int64_t{kScreenColumns} * view.scale;
  const int64_t y0 = view.y0, y1 = int64_t{view.y0} + int64_t{kScreenRows} * view.scale;
  auto corner = [](int64_t x, int64_t y) { return std::to_string(x) + "," + std::to_string(y); };
  const std::string at = " mil at " + std::to_string(view.scale) + " mil/px";
  if (bottom) return corner(-x1, y0) + " to " + corner(-x0, y1) + at + ", seen from below";
  return corner(x0, y0) + " to " + corner(x1, y1) + at;
}

int RoleRank(const LayerRole& r) {
  const bool bottom = r.side == Side::Bottom;
  switch (r.role) {
    case Role::Legend: return bottom ? 0 : 8;
    case Role::Paste: return bottom ? 1 : 7;
    case Role::SolderMask: return bottom ? 2 : 6;
    case Role::Copper:
      if (bottom) return 3;
      return r.side == Side::Top ? 5 : 4;
    case Role::Profile: return 9;
    case Role::PlatedDrill:
    case Role::NonPlatedDrill:
    case Role::Drill: return 10;
    case Role::Unknown:
    case Role::Other: return 4;
  }
  return 4;
}

std::vector<size_t> DefaultOrder(const std::vector<Layer>& layers) {
  // An insertion sort: stable, and a board has a handful of layers.
  std::vector<size_t> order;
  for (size_t i = 0; i < layers.size(); ++i) {
    auto at = order.end();
    while (at != order.begin() && RoleRank(layers[*(at - 1)].role) > RoleRank(layers[i].role)) --at;
    order.insert(at, i);
  }
  return order;
}

std::vector<Point> FlashCentres(const Layer& layer) {
  std::vector<Point> centres;
  LayerWalk(layer).Walk([&](PlacedUnit& unit) {
    const Source source = unit.object(0).source;
    if (source != Source::Flash && source != Source::Drill && source != Source::Macro) return true;
    centres.push_back(unit.size() == 1 ? CentreOf(unit.shape(0)) : Middle(unit.extent()));
    return true;
  });
  return centres;
}

std::string LayerLine(const Layer& layer, const LayerReport& r) {
  std::string s = layer.name + ": colour " + std::to_string(r.color) + ";";
  bool first = true;
  for (size_t k = 0; k < r.objects.size(); ++k) {
    if (r.objects[k] == 0) continue;
    s += (first ? " " : ", ") + std::to_string(r.objects[k]) + " " + kSourceNames[k];
    first = false;
  }
  if (first) s += " no objects";
  if (r.clears > 0) s += ", " + std::to_string(r.clears) + " of them clear";
  s += "; " + std::to_string(r.calls) + " calls";
  if (r.outside > 0) s += "; " + std::to_string(r.outside) + " outside the view";
  std::vector<std::pair<std::string, int>> skipped = layer.skipped;
  if (r.cropped > 0) CountKind(skipped, kCroppedKind, r.cropped);
  s += "; approximated: " + Join(r.approximated) + "; skipped: " + Join(skipped) +
       "; warnings: " + std::to_string(layer.warnings);
  if (!layer.complete) s += "; may be cut short (no end code)";
  return s;
}

}  // namespace svga1024::board
