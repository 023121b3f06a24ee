#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "board/planner_internal.h"

namespace svga1024::board::planning {

// Draft: every object of the unit as its outline or centre line, dark
// or clear alike, so that nothing covers what lies under it.
void Planner::DraftUnit(PlacedUnit& unit, bool negative, LayerReport& report) {
  for (size_t k = 0; k < unit.size(); ++k) {
    const Shape& shape = unit.shape(k);
    if (!InView(ShapeExtent(shape))) {
      Bump(report.outside);
      continue;
    }
    if (unit.object(k).clear != negative) Bump(report.clears);
    std::visit([&](const auto& s) { DraftShape(s); }, shape);
  }
}

// ---- draft: outlines with the driver's outline ovals, centre lines and
// edges with its lines, all in world units.

void Planner::Line(Point a, Point b) { Emit(Op::DrawLine, {Wx(a.x), Wy(a.y), Wx(b.x), Wy(b.y)}); }

// A path of lines through the points (back to the first when closed);
// a segment whose ends round to the same world points as the one before
// is left out, but a path always makes at least one call.
void Planner::Path(const std::vector<Point>& points, bool closed) {
  if (points.empty()) return;
  const size_t calls = plan_.size();
  std::pair<int16_t, int16_t> from{Wx(points[0].x), Wy(points[0].y)};
  const size_t n = points.size();
  for (size_t k = 1; k < n + (closed ? 1 : 0); ++k) {
    const Point& p = points[k % n];
    const std::pair<int16_t, int16_t> to{Wx(p.x), Wy(p.y)};
    if (to == from) continue;
    Emit(Op::DrawLine, {from.first, from.second, to.first, to.second});
    from = to;
  }
  if (plan_.size() == calls) Emit(Op::DrawLine, {from.first, from.second, from.first, from.second});
}

void Planner::OutlineOval(Point c, int64_t rx, int64_t ry) {
  Emit(Op::DrawOval, {Wx(c.x), Wy(c.y), Saturate(std::max<int64_t>(rx, 1)), Saturate(std::max<int64_t>(ry, 1)), 0});
}

void Planner::DraftShape(const RoundTrace& t) { Line(t.a, t.b); }

void Planner::DraftShape(const Arc& a) {
  std::vector<Point> points;
  AppendArcPoints(points, a.c, a.radius, a.startDeg, a.sweepDeg);
  Path(points, false);
}

// The outline of the disc the filled view draws: its radius half a pixel
// inside the pad's edge.
void Planner::DraftShape(const Disc& d) {
  const int64_t r = DiscRadius(d.diameter);
  OutlineOval(d.c, r, r);
}

void Planner::DraftShape(const Box& b) { Path(RectContour(b.lo, b.hi), true); }

void Planner::DraftShape(const Obround& o) {
  const double small = std::min(o.width, o.height), big = std::max(o.width, o.height);
  const int64_t r = std::max<int64_t>(1, std::llround((small - v_.scale - 1) / 2));
  const int64_t R = r + std::llround((big - small) / 2);
  const bool wide = o.width > o.height;
  OutlineOval(o.c, wide ? R : r, wide ? r : R);
}

void Planner::DraftShape(const Ring& g) {
  if (std::isnan(g.outerDiameter) || std::isnan(g.innerDiameter)) return;
  const int64_t outer = DiscRadius(g.outerDiameter);
  const int64_t inner = std::llround(std::clamp((g.innerDiameter + v_.scale) / 2, 1.0, 32767.0));
  OutlineOval(g.c, outer, outer);
  if (inner < outer) OutlineOval(g.c, inner, inner);
}

void Planner::DraftShape(const Area& a) {
  for (const std::vector<Point>& contour : a.contours) Path(contour, true);
}

}  // namespace svga1024::board::planning
